/*
 * Reads and edits the text tags and cover art of audio files through TagLib. Text tags travel as a
 * map of lower-case field names that is translated to and from TagLib's upper-case property keys.
 * Pictures bypass that map and take a separate branch per container, chosen by the file extension.
 * An edit opens the file, checks that it parsed, changes the tags in memory and saves last, so a
 * refusal before the save leaves the file as it was. Failures of reading and writing come back as
 * messages in std::expected.
 */
#include "norvo/audio_module/tags.hpp"

#include <taglib/aifffile.h>
#include <taglib/asffile.h>
#include <taglib/asfpicture.h>
#include <taglib/attachedpictureframe.h>
#include <taglib/fileref.h>
#include <taglib/flacfile.h>
#include <taglib/flacpicture.h>
#include <taglib/id3v2tag.h>
#include <taglib/mp4coverart.h>
#include <taglib/mp4file.h>
#include <taglib/mpegfile.h>
#include <taglib/opusfile.h>
#include <taglib/tpropertymap.h>
#include <taglib/vorbisfile.h>
#include <taglib/wavfile.h>
#include <taglib/xiphcomment.h>

#include <algorithm>
#include <cctype>

#include "norvo/audio_module/inputs.hpp"

namespace norvo::audio_module {

namespace fs = std::filesystem;

namespace {

// The editor's fields and TagLib's property keys, once. "year" has no key of
// its own: it reads and writes the first four characters of DATE (or a
// YEAR property where a file carries one).
const std::vector<std::pair<std::string, std::string>>& field_keys() {
  static const std::vector<std::pair<std::string, std::string>> keys = {
      {"title", "TITLE"},       {"artist", "ARTIST"},     {"album", "ALBUM"},        {"albumartist", "ALBUMARTIST"},
      {"track", "TRACKNUMBER"}, {"disc", "DISCNUMBER"},   {"date", "DATE"},          {"genre", "GENRE"},
      {"comment", "COMMENT"},   {"composer", "COMPOSER"}, {"copyright", "COPYRIGHT"}};
  return keys;
}

// Looks the field up in the table ("track" gives "TRACKNUMBER") and upper-cases a name it lacks
// ("mood" gives "MOOD"). The match is case-sensitive, so "Track" misses the table and becomes
// "TRACK".
std::string key_for_field(const std::string& field) {
  for (const auto& [name, key] : field_keys()) {
    if (name == field) return key;
  }
  std::string key = field;
  // The cast to unsigned char is required: std::toupper is undefined for negative values, which
  // bytes above 127 can be where char is signed.
  for (auto& c : key) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
  return key;
}

// The way back from key_for_field: "TRACKNUMBER" gives "track", and a key outside the table is
// lower-cased, so custom tags also reach the editor under a field name.
std::string field_for_key(const std::string& key) {
  for (const auto& [name, mapped] : field_keys()) {
    if (mapped == key) return name;
  }
  std::string field = key;
  for (auto& c : field) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  return field;
}

// Flattens a multi-value property into one UTF-8 text: "A" and "B" become "A; B". write_tags
// doesn't split it again, so a field sent back in this form is stored as a single value.
std::string joined(const TagLib::StringList& values) {
  std::string text;
  for (const auto& value : values) {
    if (!text.empty()) text += "; ";
    text += value.to8Bit(true);
  }
  return text;
}

// Names the encoding explicitly because TagLib otherwise takes a std::string as Latin-1, which
// would garble non-ASCII text.
TagLib::String tstring(const std::string& text) { return TagLib::String(text, TagLib::String::UTF8); }

// Accepts printable ASCII without the space (codes 33 to 126). read_tags skips names that fail
// this, and write_tags refuses them.
bool printable_key(const std::string& key) {
  return !key.empty() && std::all_of(key.begin(), key.end(), [](unsigned char c) { return c > 32 && c < 127; });
}

// Takes the year from a date that starts with four digits: "2004-11-02" gives "2004", while "May
// 2004" or "04" gives an empty text. A non-empty result therefore proves the date has at least
// four characters, which write_tags relies on when it cuts them off.
std::string leading_year(const std::string& date) {
  if (date.size() >= 4 &&
      std::all_of(date.begin(), date.begin() + 4, [](unsigned char c) { return std::isdigit(c); })) {
    return date.substr(0, 4);
  }
  return "";
}

// Passing false skips parsing of audio properties such as length and bitrate, which the tag code
// doesn't use.
TagLib::FileRef open_ref(const fs::path& file) { return TagLib::FileRef(file.c_str(), false); }

}  // namespace

// Unlike the key table this list includes "year", which is derived from other properties and so
// has no entry there.
const std::vector<std::string>& standard_tag_fields() {
  static const std::vector<std::string> fields = {"title", "artist", "album", "albumartist", "track",    "disc",
                                                  "date",  "year",   "genre", "comment",     "composer", "copyright"};
  return fields;
}

bool tags_writable(const fs::path& file) { return !is_midi(file); }

std::expected<TagRead, std::string> read_tags(const fs::path& file) {
  TagRead read;
  std::string ext = lower_extension(file);
  // The extension carries its dot, so ".mp3" is reported as "mp3". The empty check keeps substr(1)
  // from throwing on a file without an extension.
  read.format = ext.empty() ? "" : ext.substr(1);
  std::error_code error;
  // With an error_code the check returns false instead of throwing, so a path that can't be
  // examined is also reported as missing.
  if (!fs::is_regular_file(file, error)) return std::unexpected("The file is missing: " + file.string());
  // MIDI is a successful read with no tags and a warning, whereas write_tags treats it as an
  // error.
  if (is_midi(file)) {
    read.warnings.push_back("MIDI files carry no tags that can be edited here.");
    return read;
  }
  // If the size can't be read, file_size returns the largest value rather than 0, so such a file
  // goes on to the parser.
  if (fs::file_size(file, error) == 0)
    return std::unexpected(std::string("The file is empty, so it has no tags to read."));
  auto ref = open_ref(file);
  if (ref.isNull() || !ref.file()->isValid()) {
    return std::unexpected(
        std::string("The tags could not be read: the file is damaged or not a supported audio file."));
  }
  const auto properties = ref.file()->properties();
  // FFmpeg and some players keep the comment of Xiph files as DESCRIPTION.
  const bool description_is_comment = !properties.contains("COMMENT") && properties.contains("DESCRIPTION");
  for (const auto& [key, values] : properties) {
    std::string name = key.to8Bit(true);
    // YEAR is held back here and resolved after the loop, where it takes precedence over the year
    // found in DATE.
    if (!printable_key(name) || name == "YEAR") continue;
    read.tags[description_is_comment && name == "DESCRIPTION" ? "comment" : field_for_key(name)] = joined(values);
  }
  auto year = properties.find("YEAR");
  // A YEAR property wins even when its text is empty; DATE is consulted when YEAR is absent.
  // Indexing the map creates an empty "date" entry if there was none, which the next line removes
  // again.
  std::string year_text = year != properties.end() ? joined(year->second) : leading_year(read.tags["date"]);
  if (read.tags["date"].empty()) read.tags.erase("date");
  if (!year_text.empty()) read.tags["year"] = year_text;
  return read;
}

// Merges the changes into the file's existing properties, so fields that aren't named keep their
// values. An empty value deletes its field.
std::expected<void, std::string> write_tags(const fs::path& file, const TagMap& changes) {
  if (!tags_writable(file)) return std::unexpected(std::string("MIDI files carry no tags that can be written."));
  auto ref = open_ref(file);
  if (ref.isNull() || !ref.file()->isValid()) {
    return std::unexpected(
        std::string("The tags could not be written: the file is damaged or not a supported audio file."));
  }
  auto properties = ref.file()->properties();
  auto put = [&](const std::string& key, const std::string& value) {
    if (value.empty()) {
      properties.erase(tstring(key));
    } else {
      properties.replace(tstring(key), TagLib::StringList(tstring(value)));
    }
  };
  // Decided before any change is applied, so that comment edits return to the property read_tags
  // took them from.
  const bool description_is_comment = !properties.contains("COMMENT") && properties.contains("DESCRIPTION");
  for (const auto& [field, value] : changes) {
    // The year is applied after the loop because it may edit DATE, which this same call may be
    // changing. With date "2001-05-03" and year "2010", and no YEAR property, DATE ends as
    // "2010-05-03".
    if (field == "year") continue;
    if (!printable_key(field)) return std::unexpected("The tag name \"" + field + "\" cannot be written.");
    put(field == "comment" && description_is_comment ? "DESCRIPTION" : key_for_field(field), value);
  }
  if (auto year = changes.find("year"); year != changes.end()) {
    if (properties.contains("YEAR")) {
      put("YEAR", year->second);
    } else {
      std::string date = joined(properties["DATE"]);
      // Clearing the year removes the whole DATE when it starts with a year, month and day
      // included. A date without a leading year stays.
      if (year->second.empty()) {
        if (!leading_year(date).empty()) put("DATE", "");
      } else {
        // Only the first four characters are replaced, so "1999-07-01" with year "2003" becomes
        // "2003-07-01". A date that doesn't start with a year is replaced entirely.
        put("DATE", leading_year(date).empty() ? year->second : year->second + date.substr(4));
      }
    }
  }
  // setProperties works in memory and returns what the format can't store. Any such leftover ends
  // the call before save, so a mixed set of changes isn't written in part.
  auto refused = ref.file()->setProperties(properties);
  if (!refused.isEmpty()) {
    std::string names;
    for (const auto& [key, values] : refused) {
      (void)values;
      names += (names.empty() ? "" : ", ") + field_for_key(key.to8Bit(true));
    }
    return std::unexpected("This file type cannot hold these tags: " + names + ".");
  }
  if (!ref.save()) return std::unexpected(std::string("The tags could not be saved into the file."));
  return {};
}

// Recognises an image by its leading bytes and needs at least three for JPEG and eight for PNG.
// Anything else gives nothing.
std::optional<std::string> image_mime_of(const std::string& head) {
  // Without the casts, a signed char holding 0xFF would compare as -1 and the JPEG test would
  // fail.
  if (head.size() >= 3 && static_cast<unsigned char>(head[0]) == 0xFF && static_cast<unsigned char>(head[1]) == 0xD8 &&
      static_cast<unsigned char>(head[2]) == 0xFF) {
    return "image/jpeg";
  }
  if (head.size() >= 8 && head.compare(0, 8, "\x89PNG\r\n\x1a\n") == 0) return "image/png";
  return std::nullopt;
}

namespace {

TagLib::ByteVector bytes(const std::string& data) {
  return TagLib::ByteVector(data.data(), static_cast<unsigned int>(data.size()));
}

std::string text_of_bytes(const TagLib::ByteVector& data) { return std::string(data.data(), data.size()); }

// Drops all attached pictures, not just a front cover, before adding the new one. The tag takes
// ownership of the frame, so it must not be deleted here.
void embed_in_id3(TagLib::ID3v2::Tag* tag, const Picture& picture) {
  tag->removeFrames("APIC");
  auto* frame = new TagLib::ID3v2::AttachedPictureFrame;
  frame->setMimeType(picture.mime);
  frame->setType(TagLib::ID3v2::AttachedPictureFrame::FrontCover);
  frame->setPicture(bytes(picture.data));
  tag->addFrame(frame);
}

// Returns the first picture frame whatever its type, and nothing for a null tag. The bytes are
// copied because the frame dies with the file object in the caller.
std::optional<Picture> first_id3_picture(TagLib::ID3v2::Tag* tag) {
  if (!tag) return std::nullopt;
  for (auto* frame : tag->frameList("APIC")) {
    auto* apic = dynamic_cast<TagLib::ID3v2::AttachedPictureFrame*>(frame);
    if (apic) return Picture{apic->mimeType().to8Bit(), text_of_bytes(apic->picture())};
  }
  return std::nullopt;
}

// Builds a front cover for both FLAC files and Ogg comments. The raw pointer passes to whichever
// addPicture receives it, which then owns it.
TagLib::FLAC::Picture* flac_picture(const Picture& picture) {
  auto* made = new TagLib::FLAC::Picture;
  made->setMimeType(picture.mime);
  made->setType(TagLib::FLAC::Picture::FrontCover);
  made->setData(bytes(picture.data));
  return made;
}

std::optional<Picture> first_flac_picture(const TagLib::List<TagLib::FLAC::Picture*>& list) {
  for (auto* picture : list) return Picture{picture->mimeType().to8Bit(), text_of_bytes(picture->data())};
  return std::nullopt;
}

const char* const kNoPictures = "This file type cannot hold cover art.";

}  // namespace

// Replaces the existing cover art with one picture. The extension selects the parser, and isValid
// then decides whether the content really fits it.
std::expected<void, std::string> embed_picture(const fs::path& file, const Picture& picture) {
  std::string ext = lower_extension(file);
  bool saved = false;
  if (ext == ".mp3" || ext == ".mp2") {
    TagLib::MPEG::File f(file.c_str(), false);
    if (!f.isValid()) return std::unexpected(std::string("The file could not be opened as MPEG audio."));
    // Passing true creates an ID3v2 tag when the file has none, so embed_in_id3 gets a usable
    // pointer.
    embed_in_id3(f.ID3v2Tag(true), picture);
    saved = f.save();
  } else if (ext == ".flac") {
    TagLib::FLAC::File f(file.c_str(), false);
    if (!f.isValid()) return std::unexpected(std::string("The file could not be opened as FLAC."));
    f.removePictures();
    f.addPicture(flac_picture(picture));
    saved = f.save();
  } else if (ext == ".ogg" || ext == ".oga" || ext == ".opus") {
    // The tag pointer belongs to the file object. Moving the unique_ptr into f keeps that object
    // alive at the same address, so tag stays valid until the save.
    std::unique_ptr<TagLib::File> f;
    TagLib::Ogg::XiphComment* tag = nullptr;
    if (ext == ".opus") {
      auto opus = std::make_unique<TagLib::Ogg::Opus::File>(file.c_str(), false);
      tag = opus->tag();
      f = std::move(opus);
    } else {
      auto vorbis = std::make_unique<TagLib::Ogg::Vorbis::File>(file.c_str(), false);
      // The .ogg and .oga extensions don't reveal the codec, so Vorbis is tried first and Opus
      // second.
      if (!vorbis->isValid()) {
        auto opus = std::make_unique<TagLib::Ogg::Opus::File>(file.c_str(), false);
        tag = opus->tag();
        f = std::move(opus);
      } else {
        tag = vorbis->tag();
        f = std::move(vorbis);
      }
    }
    if (!f->isValid() || !tag) return std::unexpected(std::string("The file could not be opened as Ogg audio."));
    tag->removeAllPictures();
    tag->addPicture(flac_picture(picture));
    saved = f->save();
  } else if (ext == ".m4a" || ext == ".mp4" || ext == ".m4b" || ext == ".aac") {
    TagLib::MP4::File f(file.c_str(), false);
    if (!f.isValid() || !f.tag()) return std::unexpected(std::string("The file could not be opened as MP4 audio."));
    // The cover format has to be stated with the data; any MIME type other than image/png is
    // labelled JPEG.
    auto format = picture.mime == "image/png" ? TagLib::MP4::CoverArt::PNG : TagLib::MP4::CoverArt::JPEG;
    TagLib::MP4::CoverArtList list;
    list.append(TagLib::MP4::CoverArt(format, bytes(picture.data)));
    f.tag()->setItem("covr", TagLib::MP4::Item(list));
    saved = f.save();
  } else if (ext == ".wma" || ext == ".asf") {
    TagLib::ASF::File f(file.c_str(), false);
    if (!f.isValid() || !f.tag())
      return std::unexpected(std::string("The file could not be opened as Windows Media audio."));
    TagLib::ASF::Picture made;
    made.setMimeType(picture.mime);
    made.setType(TagLib::ASF::Picture::FrontCover);
    made.setPicture(bytes(picture.data));
    f.tag()->setAttribute("WM/Picture", TagLib::ASF::Attribute(made));
    saved = f.save();
  } else if (ext == ".wav") {
    TagLib::RIFF::WAV::File f(file.c_str(), false);
    if (!f.isValid()) return std::unexpected(std::string("The file could not be opened as WAV."));
    embed_in_id3(f.ID3v2Tag(), picture);
    saved = f.save();
  } else if (ext == ".aiff" || ext == ".aif") {
    TagLib::RIFF::AIFF::File f(file.c_str(), false);
    if (!f.isValid()) return std::unexpected(std::string("The file could not be opened as AIFF."));
    embed_in_id3(f.tag(), picture);
    saved = f.save();
  } else {
    return std::unexpected(std::string(kNoPictures));
  }
  if (!saved) return std::unexpected(std::string("The cover art could not be saved into the file."));
  return {};
}

// A file without art is a success holding an empty optional; an error means the file couldn't be
// opened or its type isn't handled.
std::expected<std::optional<Picture>, std::string> extract_picture(const fs::path& file) {
  std::string ext = lower_extension(file);
  if (ext == ".mp3" || ext == ".mp2") {
    TagLib::MPEG::File f(file.c_str(), false);
    if (!f.isValid()) return std::unexpected(std::string("The file could not be opened as MPEG audio."));
    // Passing false avoids creating a tag during a read. The pointer may then be null, which
    // first_id3_picture accepts.
    return first_id3_picture(f.ID3v2Tag(false));
  }
  if (ext == ".flac") {
    TagLib::FLAC::File f(file.c_str(), false);
    if (!f.isValid()) return std::unexpected(std::string("The file could not be opened as FLAC."));
    return first_flac_picture(f.pictureList());
  }
  if (ext == ".ogg" || ext == ".oga" || ext == ".opus") {
    TagLib::Ogg::Vorbis::File vorbis(file.c_str(), false);
    if (vorbis.isValid() && vorbis.tag()) return first_flac_picture(vorbis.tag()->pictureList());
    TagLib::Ogg::Opus::File opus(file.c_str(), false);
    if (opus.isValid() && opus.tag()) return first_flac_picture(opus.tag()->pictureList());
    return std::unexpected(std::string("The file could not be opened as Ogg audio."));
  }
  if (ext == ".m4a" || ext == ".mp4" || ext == ".m4b" || ext == ".aac") {
    TagLib::MP4::File f(file.c_str(), false);
    if (!f.isValid() || !f.tag()) return std::unexpected(std::string("The file could not be opened as MP4 audio."));
    if (!f.tag()->contains("covr")) return std::optional<Picture>();
    // The loop returns on its first pass, so further covers are ignored and an empty list falls
    // through to the empty result.
    for (const auto& art : f.tag()->item("covr").toCoverArtList()) {
      return std::optional(
          Picture{art.format() == TagLib::MP4::CoverArt::PNG ? "image/png" : "image/jpeg", text_of_bytes(art.data())});
    }
    return std::optional<Picture>();
  }
  if (ext == ".wma" || ext == ".asf") {
    TagLib::ASF::File f(file.c_str(), false);
    if (!f.isValid() || !f.tag())
      return std::unexpected(std::string("The file could not be opened as Windows Media audio."));
    for (const auto& attribute : f.tag()->attribute("WM/Picture")) {
      auto picture = attribute.toPicture();
      // Attributes that don't decode to a valid picture are passed over, and the first valid one
      // is returned.
      if (picture.isValid())
        return std::optional(Picture{picture.mimeType().to8Bit(), text_of_bytes(picture.picture())});
    }
    return std::optional<Picture>();
  }
  if (ext == ".wav") {
    TagLib::RIFF::WAV::File f(file.c_str(), false);
    if (!f.isValid()) return std::unexpected(std::string("The file could not be opened as WAV."));
    // The tag object exists even when the file holds no ID3v2 data, so presence is asked for
    // separately.
    return f.hasID3v2Tag() ? first_id3_picture(f.ID3v2Tag()) : std::nullopt;
  }
  if (ext == ".aiff" || ext == ".aif") {
    TagLib::RIFF::AIFF::File f(file.c_str(), false);
    if (!f.isValid()) return std::unexpected(std::string("The file could not be opened as AIFF."));
    return f.hasID3v2Tag() ? first_id3_picture(f.tag()) : std::nullopt;
  }
  return std::unexpected(std::string(kNoPictures));
}

}  // namespace norvo::audio_module
