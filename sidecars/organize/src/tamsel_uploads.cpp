// Album uploads of save jobs: one source file sent to the archive, counted
// only once the service confirms the same size and SHA-256.
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include "tamsel_commands.hpp"

namespace norvo::catalog_module {

UploadOutcome upload_verified(tamsel::Service& service, const std::string& album_id, const std::string& source,
                              const std::string& relative_target, const std::string& expected_sha,
                              const std::atomic<bool>& stop) {
  UploadOutcome outcome;
  auto token = tamsel_token(service);
  if (!token) {
    outcome.pause_sentence = token.error();
    return outcome;
  }
  int fd = ::open(source.c_str(), O_RDONLY | O_CLOEXEC | O_NOFOLLOW);
  if (fd < 0) {
    outcome.error = "The source file could not be opened.";
    return outcome;
  }
  struct stat st {};
  if (::fstat(fd, &st) != 0 || !S_ISREG(st.st_mode)) {
    ::close(fd);
    outcome.error = "The source is no longer a regular file.";
    return outcome;
  }
  auto sha = sha256_of_file(source);
  if (!sha || (!expected_sha.empty() && *sha != expected_sha)) {
    ::close(fd);
    outcome.error = "The source file changed since it was checked. Scan the source again to save it.";
    return outcome;
  }
  auto slash = relative_target.find_last_of('/');
  std::string folder = slash == std::string::npos ? std::string() : relative_target.substr(0, slash);
  std::string name = slash == std::string::npos ? relative_target : relative_target.substr(slash + 1);
  auto receipt = service.upload(*token, album_id, name, folder, fd, st.st_size, *sha, &stop);
  ::close(fd);
  if (!receipt) {
    const auto& error = receipt.error();
    if (stop.load() || error.no_answer || error.status == 401 || error.status == 403) {
      outcome.pause_sentence = stop.load() ? std::string() : error.sentence;
      if (outcome.pause_sentence.empty() && !stop.load()) outcome.pause_sentence = "Tamsel did not answer.";
      return outcome;
    }
    outcome.error = error.sentence;
    return outcome;
  }
  // Whatever the service says about its own state, the file counts only
  // when the bytes it stored are the bytes read here.
  if (receipt->size != static_cast<std::int64_t>(st.st_size) || receipt->sha256 != *sha) {
    outcome.error = "Tamsel did not confirm the same size and checksum, so this copy is not counted.";
    return outcome;
  }
  outcome.verified = true;
  return outcome;
}

}  // namespace norvo::catalog_module
