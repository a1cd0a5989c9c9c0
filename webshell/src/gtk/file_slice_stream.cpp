#include "gtk/file_slice_stream.hpp"

namespace webshell::gtk {

namespace {

struct SliceStream {
  GInputStream parent;
  std::shared_ptr<const FileSlice>* slice;  // reset once the stream is closed
  std::uint64_t position;
};

struct SliceStreamClass {
  GInputStreamClass parent_class;
};

// NOLINTNEXTLINE: GObject's type boilerplate
G_DEFINE_TYPE(SliceStream, slice_stream, G_TYPE_INPUT_STREAM)

gssize slice_stream_read(GInputStream* stream, void* buffer, gsize count, GCancellable* cancellable, GError** error) {
  auto* self = reinterpret_cast<SliceStream*>(stream);
  if (g_cancellable_set_error_if_cancelled(cancellable, error)) return -1;
  if (self->slice == nullptr || !*self->slice) return 0;
  auto got = (*self->slice)->read(self->position, static_cast<std::uint8_t*>(buffer), count);
  if (!got) {
    g_set_error(error, G_IO_ERROR, g_io_error_from_errno(got.error()), "reading the file failed: %s",
                g_strerror(got.error()));
    return -1;
  }
  self->position += *got;
  return static_cast<gssize>(*got);
}

gboolean slice_stream_close(GInputStream* stream, GCancellable*, GError**) {
  auto* self = reinterpret_cast<SliceStream*>(stream);
  if (self->slice != nullptr) self->slice->reset();
  return TRUE;
}

void slice_stream_finalize(GObject* object) {
  auto* self = reinterpret_cast<SliceStream*>(object);
  delete self->slice;
  self->slice = nullptr;
  G_OBJECT_CLASS(slice_stream_parent_class)->finalize(object);
}

void slice_stream_class_init(SliceStreamClass* klass) {
  G_OBJECT_CLASS(klass)->finalize = slice_stream_finalize;
  G_INPUT_STREAM_CLASS(klass)->read_fn = slice_stream_read;
  G_INPUT_STREAM_CLASS(klass)->close_fn = slice_stream_close;
}

void slice_stream_init(SliceStream* self) {
  self->slice = nullptr;
  self->position = 0;
}

}  // namespace

GInputStream* file_slice_stream_new(std::shared_ptr<const FileSlice> slice) {
  auto* self = static_cast<SliceStream*>(g_object_new(slice_stream_get_type(), nullptr));
  self->slice = new std::shared_ptr<const FileSlice>(std::move(slice));
  // The web view asks for a few kilobytes at a time. The buffer answers
  // those from memory and goes to the file (on a worker thread) once per
  // piece, so a large answer costs a handful of reads, not thousands.
  GInputStream* buffered = g_buffered_input_stream_new_sized(G_INPUT_STREAM(self), kFileSliceReadPiece);
  g_object_unref(self);
  return buffered;
}

}  // namespace webshell::gtk
