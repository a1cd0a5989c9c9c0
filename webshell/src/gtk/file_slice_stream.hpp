#pragma once
// A GIO input stream over a file slice, so the web view pulls a large answer
// from the file in its own pieces.
#include <memory>

#include <gio/gio.h>

#include "webshell/scheme.hpp"

namespace webshell::gtk {

// A new stream (full reference) that reads `slice` front to back, from the
// file in pieces of `kFileSliceReadPiece` bytes. GIO runs those reads on its
// worker threads, so a slow disk never holds up the main loop.
GInputStream* file_slice_stream_new(std::shared_ptr<const FileSlice> slice);

}  // namespace webshell::gtk
