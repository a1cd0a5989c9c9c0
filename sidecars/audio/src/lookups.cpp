/*
 * Searches MusicBrainz for releases and identifies audio files by fingerprint through AcoustID,
 * giving both results as JSON for the caller. A lookup first checks its origin and the caller's
 * permission, then builds a request, waits for its turn, fetches, and reduces the answer to a few
 * fields. A MusicBrainz problem ends the whole command with a sentence, while a problem with a
 * single AcoustID file becomes a failed row so the other files still get theirs. Each service has
 * its own turn lock and time of last request; both share one stop flag, which shutdown sets to end
 * waits and refuse further requests.
 */
#include "norvo/audio_module/lookups.hpp"

#include <algorithm>
#include <cctype>
#include <cmath>
#include <cstdlib>
#include <filesystem>
#include <optional>

#include "lookup_build.hpp"
#include "lookup_http.hpp"
#include "norvo/audio_module/payload.hpp"
#include "norvo/sidecar/tool_runner.hpp"
#ifdef NORVO_AUDIO_TEST_OVERRIDES
#include "norvo/common/env.hpp"
#endif

namespace norvo::audio_module {

namespace fs = std::filesystem;
using Json = nlohmann::json;
using sidecar::CommandResult;

namespace {

// Returned when the origin is empty, which is how a build without lookups is told apart from one
// whose origin is set but fails checked_origin.
const char* const kUnavailable = "Online lookups are not available in this build. Enter the tags by hand instead.";
const char* const kMisconfigured =
    "The online lookup service of this build is not set up correctly. Enter the tags by hand instead.";
const char* const kNotAllowed = "Online lookups are turned off for this request. Nothing was sent.";
// The refusal sentence in fingerprint_acoustid spells this number out, so the two must change
// together.
constexpr std::size_t kMaxIdentifyFiles = 25;
constexpr int kDefaultLimit = 10;
constexpr int kMaxLimit = 100;
// MusicBrainz asks for at most one request a second, AcoustID for three.
constexpr std::chrono::milliseconds kMusicBrainzGap{1000};
// A third of a second rounded up: 333 ms would let slightly more than three requests into a
// second.
constexpr std::chrono::milliseconds kAcoustIdGap{334};
// fpcalc reads this much of each file, as AcoustID expects.
constexpr const char* kFingerprintSeconds = "120";

// Text made only of blanks comes back empty, so callers can treat blank input and absent input
// alike.
std::string trimmed(const std::string& text) {
  auto begin = text.find_first_not_of(" \t\r\n");
  if (begin == std::string::npos) return "";
  auto end = text.find_last_not_of(" \t\r\n");
  return text.substr(begin, end - begin + 1);
}

// A header value a request may carry: printable ASCII only, so it can never
// end the header or start another.
std::string header_safe(const std::string& text, std::size_t max_bytes) {
  // Surrounding blanks and line ends are dropped before the checks, so a pasted value with a final
  // newline is still accepted; a line end in the middle is not.
  std::string value = trimmed(text);
  // A value that is too long is refused whole, not cut, because a shortened key or agent would be
  // a different value. The empty result makes callers fall back to their own default.
  if (value.size() > max_bytes) return "";
  for (char c : value) {
    // Bytes above 0x7f are refused whether char is signed or not: as signed they are negative and
    // fail the first test, as unsigned they fail the second.
    if (c < 0x20 || c > 0x7e) return "";
  }
  return value;
}

// Lucene escapes for MusicBrainz's search syntax: every operator character
// loses its meaning, and the words AND, OR and NOT become plain words.
std::string lucene_text(const std::string& text) {
  // Each of these characters gets a backslash in front, including the backslash itself. For
  // example, AC/DC OR live becomes AC\/DC or live.
  static const std::string kSpecial = "+-&|!(){}[]^\"~*?:\\/";
  std::string out;
  std::size_t i = 0;
  while (i < text.size()) {
    auto end = text.find_first_of(" \t", i);
    if (end == std::string::npos) end = text.size();
    std::string word = text.substr(i, end - i);
    // Only the exact upper-case words are operators, so "Or" and "ANDY" keep their case. The
    // comparison has to come before escaping, on the word as it was typed.
    if (word == "AND" || word == "OR" || word == "NOT") {
      std::transform(word.begin(), word.end(), word.begin(), [](unsigned char c) { return std::tolower(c); });
    }
    for (char c : word) {
      if (kSpecial.find(c) != std::string::npos) out += '\\';
      out += c;
    }
    // A separator is written back only if one was found, so the last word gains no trailing blank.
    // Tabs become spaces, and a run of blanks yields empty words and keeps its length.
    if (end < text.size()) out += ' ';
    i = end + 1;
  }
  return out;
}

// A phrase inside double quotes: only the quote and the backslash are special.
std::string lucene_phrase(const std::string& field, const std::string& text) {
  // With the field "artist" and the text The "X", the result is artist:"The \"X\"". Words such as
  // AND need no change here because they are not operators inside quotes.
  std::string out = field + ":\"";
  for (char c : text) {
    if (c == '"' || c == '\\') out += '\\';
    out += c;
  }
  return out + "\"";
}

// Joins a list of credits into one line. Each credit brings its own separator, so "A" with the
// join phrase " feat. " followed by "B" gives "A feat. B". The name as credited wins over the
// artist's own name, which is used only when the credit has none. Anything but an array gives
// empty text.
std::string credit_text(const Json& credits) {
  std::string text;
  if (!credits.is_array()) return text;
  for (const auto& credit : credits) {
    if (!credit.is_object()) continue;
    std::string name = text_of(credit, "name");
    if (name.empty() && credit.contains("artist")) name = text_of(credit["artist"], "name");
    text += name + text_of(credit, "joinphrase");
  }
  return trimmed(text);
}

// Takes the year from dates of differing precision: "1997-06-16", "1997-06" and "1997" all give
// "1997". Fewer than four characters, or a non-digit among the first four, gives nothing.
std::optional<std::string> year_of(const std::string& date) {
  if (date.size() < 4 ||
      !std::all_of(date.begin(), date.begin() + 4, [](unsigned char c) { return std::isdigit(c); })) {
    return std::nullopt;
  }
  return date.substr(0, 4);
}

// Prefers the release's own total and adds up its media only when that is missing or unusable. Two
// discs of 12 and 10 tracks give 22; 0 means the count is unknown.
int track_count_of(const Json& release) {
  auto count = release.find("track-count");
  if (count != release.end() && count->is_number_integer() && count->get<long long>() >= 0) {
    // The cap is applied while the value is still a long long, so a huge number in the answer
    // cannot overflow the int.
    return static_cast<int>(std::min<long long>(count->get<long long>(), 100000));
  }
  int total = 0;
  auto media = release.find("media");
  if (media == release.end() || !media->is_array()) return 0;
  for (const auto& medium : *media) {
    if (!medium.is_object()) continue;
    auto tracks = medium.find("track-count");
    if (tracks != medium.end() && tracks->is_number_integer() && tracks->get<long long>() > 0) {
      total += static_cast<int>(std::min<long long>(tracks->get<long long>(), 10000));
    }
  }
  return total;
}

// Turns one release of the answer into a match. One without an id or title is dropped, since the
// caller could neither refer to it nor show it.
std::optional<Json> release_match(const Json& release) {
  if (!release.is_object()) return std::nullopt;
  std::string id = text_of(release, "id");
  std::string title = text_of(release, "title");
  if (id.empty() || title.empty()) return std::nullopt;
  Json match{{"releaseId", id},
             {"title", title},
             {"artist", credit_text(release.value("artist-credit", Json::array()))},
             {"trackCount", track_count_of(release)}};
  // The year is left out altogether when the date has none, so readers must treat the field as
  // optional.
  if (auto year = year_of(text_of(release, "date"))) match["year"] = *year;
  return match;
}

// Parses with exceptions turned off: malformed text yields a discarded value, and valid JSON that
// is not an object is refused as well, so callers can look up keys at once.
std::optional<Json> parsed_object(const std::string& body) {
  Json parsed = Json::parse(body, nullptr, false);
  if (parsed.is_discarded() || !parsed.is_object()) return std::nullopt;
  return parsed;
}

std::string unreadable(const std::string& service) {
  return service + " sent an answer that could not be read. Try again later.";
}

// A service's own message, short and on one line, for a row's detail.
std::string service_message(const Json& answer) {
  // Stays empty when the answer has no error object; refusal_sentence then leaves out the colon
  // and the message.
  std::string message;
  if (answer.contains("error") && answer["error"].is_object()) message = text_of(answer["error"], "message");
  std::replace_if(
      message.begin(), message.end(), [](char c) { return c == '\n' || c == '\r'; }, ' ');
  return message.substr(0, 200);
}

std::string refusal_sentence(const std::string& message) {
  return message.empty() ? "AcoustID refused the lookup." : "AcoustID refused the lookup: " + message + ".";
}

Json identification_row(const std::string& file, const std::string& status, const std::string& detail) {
  return Json{{"inputFile", file}, {"status", status}, {"detail", detail}};
}

// The best recording of an AcoustID answer: the highest-scoring result that
// names a recording with a title.
void fill_match(Json& row, const Json& results) {
  // Starts below zero so that a result with a score of 0, or with none, can still be taken when
  // nothing better exists.
  double best = -1;
  for (const auto& result : results) {
    if (!result.is_object() || !result.contains("recordings") || !result["recordings"].is_array()) continue;
    double score = number_of(result, "score", 0);
    for (const auto& recording : result["recordings"]) {
      std::string title = text_of(recording, "title");
      // An equal score does not replace the earlier match, so among ties the first in the answer
      // wins. The row is written only here and otherwise keeps the "no-match" status it came with.
      if (title.empty() || score <= best) continue;
      best = score;
      row["status"] = "matched";
      row["title"] = title;
      row["artist"] = credit_text(recording.value("artists", Json::array()));
      // The score is a fraction and is clamped before scaling, so 0.957 reads "96%" and a score
      // above 1 reads "100%".
      row["detail"] =
          "Match score " + std::to_string(static_cast<int>(std::lround(std::clamp(score, 0.0, 1.0) * 100))) + "%.";
      // Only the first titled recording of a result is used: the others share its score and could
      // not beat it.
      break;
    }
  }
}

struct Fingerprint {
  long duration = 0;
  std::string print;
};

// Runs fpcalc on one file and returns its fingerprint with the length in whole seconds, or nothing
// when the tool could not run, was killed by a signal or printed nothing usable.
std::optional<Fingerprint> fingerprint_of(const std::string& fpcalc, const std::string& file) {
  sidecar::ToolOptions options;
  options.max_stdout_bytes = std::size_t{1} << 20;
  auto run = sidecar::run_tool(fpcalc, {"-json", "-length", kFingerprintSeconds, file}, options);
  // fpcalc may end with an error after a damaged tail yet still print a
  // usable fingerprint of what it read; its JSON decides.
  if (!run || run->signal != 0) return std::nullopt;
  auto parsed = parsed_object(run->out);
  if (!parsed) return std::nullopt;
  // The lookup request carries whole seconds, so 215.6 becomes 216. A missing duration turns into
  // 0 and is refused below, as is an empty fingerprint.
  Fingerprint result{static_cast<long>(std::lround(number_of(*parsed, "duration", 0))),
                     text_of(*parsed, "fingerprint")};
  if (result.print.empty() || result.duration <= 0) return std::nullopt;
  return result;
}

}  // namespace

LookupSettings LookupSettings::from_build() {
  LookupSettings settings;
  settings.musicbrainz_origin = build::kMusicBrainzOrigin;
  settings.acoustid_origin = build::kAcoustIdOrigin;
  settings.acoustid_key = build::kAcoustIdClientKey;
  settings.user_agent = build::kUserAgent;
#ifdef NORVO_AUDIO_TEST_OVERRIDES
  // Tests serve both services from loopback stand-ins on free ports, which
  // cannot be known when the test build is compiled.
  if (auto origin = env_nonempty("NORVO_TEST_MUSICBRAINZ_ORIGIN")) settings.musicbrainz_origin = *origin;
  if (auto origin = env_nonempty("NORVO_TEST_ACOUSTID_ORIGIN")) settings.acoustid_origin = *origin;
  if (auto ca = env_nonempty("NORVO_TEST_LOOKUP_CA_FILE")) settings.ca_file = *ca;
  if (auto ms = env_nonempty("NORVO_TEST_LOOKUP_TIMEOUT_MS")) {
    // Text that does not start with a number parses as 0 and leaves the default timeout in place,
    // as does a negative value.
    long value = std::strtol(ms->c_str(), nullptr, 10);
    if (value > 0) settings.request_timeout_ms = value;
  }
#endif
  return settings;
}

void OnlineLookups::shutdown() {
  {
    // The flag is set under the mutex that wait_turn waits with. Otherwise it could change between
    // that wait's check and its sleep, and the wake-up would be missed until the gap had passed.
    std::lock_guard lock(mutex_);
    stop_ = true;
  }
  stopped_.notify_all();
}

// Sleeps until the gap since the last request is over, or until shutdown, and returns false when
// stopped. The caller must hold the service's turn lock: the wait releases mutex_, so without that
// lock two callers could read the same last time and both go at once.
bool OnlineLookups::wait_turn(std::chrono::steady_clock::time_point& last, std::chrono::milliseconds gap) {
  std::unique_lock lock(mutex_);
  stopped_.wait_until(lock, last + gap, [this] { return stop_.load(); });
  // Recorded after the wait, so the next gap counts from when this request was let go, not from
  // when it began to queue.
  last = std::chrono::steady_clock::now();
  return !stop_;
}

// Runs one release search. Configuration and permission are checked before any input is read, so a
// request without allowOnline returns before anything is sent.
CommandResult OnlineLookups::lookup_musicbrainz(const Json& payload) {
  if (settings_.musicbrainz_origin.empty()) return std::unexpected(kUnavailable);
  auto origin = checked_origin(settings_.musicbrainz_origin);
  if (!origin) return std::unexpected(kMisconfigured);
  if (!flag_of(payload, "allowOnline", false)) return std::unexpected(kNotAllowed);
  std::string query = trimmed(text_of(payload, "query"));
  std::string artist = trimmed(text_of(payload, "artist"));
  std::string release = trimmed(text_of(payload, "release"));
  std::string search;
  // A free query takes precedence, and the artist and release fields are then ignored. With both
  // fields the phrases are joined by AND, giving artist:"A" AND release:"B"; with one, that phrase
  // stands alone.
  if (!query.empty()) {
    search = lucene_text(query);
  } else if (!artist.empty() && !release.empty()) {
    search = lucene_phrase("artist", artist) + " AND " + lucene_phrase("release", release);
  } else if (!artist.empty() || !release.empty()) {
    search = artist.empty() ? lucene_phrase("release", release) : lucene_phrase("artist", artist);
  } else {
    return std::unexpected("Enter an artist, album or search query.");
  }
  // Clamped as a double before the cast, so 0 becomes 1, 500 becomes 100 and a number too large
  // for an int cannot overflow it.
  int limit = static_cast<int>(std::clamp(number_of(payload, "limit", kDefaultLimit), 1.0, double{kMaxLimit}));
  std::string agent = header_safe(text_of(payload, "userAgent"), 256);
  HttpRequest request{
      *origin + "/ws/2/release/?query=" + url_escape(search) + "&fmt=json&limit=" + std::to_string(limit),
      agent.empty() ? settings_.user_agent : agent, ""};
  // Held until the command returns, so the requests of one OnlineLookups object to this service
  // run one after another, not merely a second apart.
  std::lock_guard turn(musicbrainz_turn_);
  if (!wait_turn(last_musicbrainz_, kMusicBrainzGap)) return std::unexpected("The lookup was stopped.");
  auto answer = http_fetch(request, {settings_.request_timeout_ms, settings_.ca_file, &stop_}, "MusicBrainz");
  if (!answer) return std::unexpected(answer.error().sentence);
  if (answer->status < 200 || answer->status >= 300) {
    return std::unexpected(http_status_sentence(answer->status, "MusicBrainz"));
  }
  auto parsed = parsed_object(answer->body);
  if (!parsed || !parsed->contains("releases") || !(*parsed)["releases"].is_array()) {
    return std::unexpected(unreadable("MusicBrainz"));
  }
  Json matches = Json::array();
  for (const auto& item : (*parsed)["releases"]) {
    // The limit is applied again to the matches kept, in case the answer holds more releases than
    // were asked for. Skipped releases do not count towards it.
    if (matches.size() >= static_cast<std::size_t>(limit)) break;
    if (auto match = release_match(item)) matches.push_back(std::move(*match));
  }
  return Json{{"matches", std::move(matches)}};
}

// Identifies files one by one and returns a row for each path, in the order given. Only a request
// that is wrong as a whole, such as an empty list or an entry that is not a path, fails the
// command.
CommandResult OnlineLookups::fingerprint_acoustid(const Json& payload) {
  if (settings_.acoustid_origin.empty()) return std::unexpected(kUnavailable);
  auto origin = checked_origin(settings_.acoustid_origin);
  if (!origin) return std::unexpected(kMisconfigured);
  if (!flag_of(payload, "allowOnline", false)) return std::unexpected(kNotAllowed);
  const Json files = payload.is_object() ? payload.value("files", Json()) : Json();
  if (!files.is_array() || files.empty()) return std::unexpected("Choose at least one file to identify.");
  if (files.size() > kMaxIdentifyFiles) return std::unexpected("Identify at most 25 files in one request.");
  // The entire list is checked before any work, so a bad last entry stops the request before the
  // first file is fingerprinted or sent.
  std::vector<std::string> paths;
  for (const auto& file : files) {
    if (!file.is_string() || file.get<std::string>().empty()) {
      return std::unexpected("Every file to identify must be given by its path.");
    }
    paths.push_back(file.get<std::string>());
  }
  Json rows = Json::array();
  auto fpcalc = sidecar::find_tool("fpcalc");
  // The caller's key wins; the build's key steps in when it is absent, too long or has characters
  // outside printable ASCII.
  std::string key = header_safe(text_of(payload, "apiKey"), 200);
  if (key.empty()) key = settings_.acoustid_key;
  std::string missing;
  if (!fpcalc) {
    missing = "fpcalc (Chromaprint) is not installed. Install the Chromaprint tools to identify audio.";
  } else if (key.empty()) {
    missing = "No AcoustID API key is set. Add one in the audio settings.";
  }
  // A missing tool or key affects every file alike, so each gets the same failed row and the
  // command itself still succeeds.
  if (!missing.empty() || !fpcalc) {
    for (const auto& path : paths) rows.push_back(identification_row(path, "failed", missing));
    return Json{{"rows", std::move(rows)}};
  }
  const auto fpcalc_path = *fpcalc;
  std::string agent = header_safe(text_of(payload, "userAgent"), 256);
  // Once the service cannot be reached, the remaining files are not tried.
  std::string unreachable;
  for (const auto& path : paths) {
    if (!unreachable.empty()) {
      rows.push_back(identification_row(path, "failed", unreachable));
      continue;
    }
    // Passing an error code keeps is_regular_file from throwing on an unreadable path; such a file
    // is reported as not found.
    std::error_code error;
    if (!fs::path(path).is_absolute() || !fs::is_regular_file(path, error)) {
      rows.push_back(identification_row(path, "failed", "The file could not be found."));
      continue;
    }
    auto print = fingerprint_of(fpcalc_path, path);
    if (!print) {
      rows.push_back(
          identification_row(path, "failed", "No fingerprint could be made; the file may be damaged or not audio."));
      continue;
    }
    // The key travels in the body, never in a URL that could be logged.
    HttpRequest request{*origin + "/v2/lookup", agent.empty() ? settings_.user_agent : agent,
                        "client=" + url_escape(key) + "&duration=" + std::to_string(print->duration) +
                            "&fingerprint=" + url_escape(print->print) + "&meta=recordings&format=json"};
    std::optional<HttpAnswer> answer;
    {
      // The turn covers only the wait and the request. Fingerprinting happens before it, so a slow
      // file does not hold up another request to AcoustID.
      std::lock_guard turn(acoustid_turn_);
      if (!wait_turn(last_acoustid_, kAcoustIdGap)) {
        unreachable = "The lookup was stopped.";
      } else if (auto fetched =
                     http_fetch(request, {settings_.request_timeout_ms, settings_.ca_file, &stop_}, "AcoustID")) {
        answer = std::move(*fetched);
      } else {
        unreachable = fetched.error().sentence;
      }
    }
    // The answer is empty only when the request was stopped or failed, and both branches set
    // unreachable, so this row and those of the remaining files carry the same reason.
    if (!answer) {
      rows.push_back(identification_row(path, "failed", unreachable));
      continue;
    }
    // The body is read before the HTTP status is judged, so an error explained in the body gives
    // its own reason even when it arrives with a status outside 2xx.
    auto parsed = parsed_object(answer->body);
    Json row = identification_row(path, "no-match", "AcoustID knows no recording with this fingerprint.");
    if (parsed && text_of(*parsed, "status") == "error") {
      // AcoustID's code 4 is an unknown application key.
      bool bad_key =
          parsed->contains("error") && (*parsed)["error"].is_object() && number_of((*parsed)["error"], "code", 0) == 4;
      row = identification_row(
          path, "failed",
          bad_key ? "AcoustID did not accept the API key. Check the AcoustID API key in the audio settings."
                  : refusal_sentence(service_message(*parsed)));
    } else if (answer->status < 200 || answer->status >= 300) {
      row = identification_row(path, "failed", http_status_sentence(answer->status, "AcoustID"));
    } else if (!parsed || text_of(*parsed, "status") != "ok" || !parsed->contains("results") ||
               !(*parsed)["results"].is_array()) {
      row = identification_row(path, "failed", unreadable("AcoustID"));
    } else {
      // Results without a titled recording leave the row as "no-match", which counts as an answer
      // and not as a failure.
      fill_match(row, (*parsed)["results"]);
    }
    rows.push_back(std::move(row));
  }
  return Json{{"rows", std::move(rows)}};
}

}  // namespace norvo::audio_module
