#pragma once
// Shared fixtures of the update tests: a loopback HTTP server, a temporary
// folder, archive writing and file helpers.
#include <archive.h>
#include <archive_entry.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <unistd.h>

#include <atomic>
#include <cctype>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <map>
#include <mutex>
#include <sstream>
#include <string>
#include <thread>
#include <utility>
#include <vector>

namespace korvaz::testkit {
namespace fs = std::filesystem;

// The owned folder lives exactly as long as the object.
class TempDir {
 public:
  TempDir() {
    std::string pattern = (fs::temp_directory_path() / "korvaz-update-test-XXXXXX").string();
    // mkdtemp replaces the XXXXXX in place with unique characters and creates the folder, which is
    // why the pattern is edited through data().
    path_ = ::mkdtemp(pattern.data());
  }
  // The error_code overload keeps removal failures from throwing out of the destructor.
  ~TempDir() {
    std::error_code ec;
    fs::remove_all(path_, ec);
  }
  const fs::path& path() const { return path_; }
  // Returns a plain string so the result can go straight to POSIX calls and the file helpers
  // below.
  std::string operator/(const std::string& name) const { return (path_ / name).string(); }

 private:
  fs::path path_;
};

inline void writeFile(const std::string& path, const std::string& content, int mode = 0644) {
  // The temporary stream is flushed and closed at the end of this statement, so chmod then applies
  // the exact mode to a complete file, whatever the umask was.
  std::ofstream(path, std::ios::binary | std::ios::trunc) << content;
  ::chmod(path.c_str(), mode);
}

inline std::string readFile(const std::string& path) {
  std::ifstream f(path, std::ios::binary);
  std::stringstream ss;
  ss << f.rdbuf();
  return ss.str();
}

// One request per connection; the handler answers status, headers and body.
class LoopbackServer {
 public:
  struct Request {
    std::string path;                            // with query
    std::map<std::string, std::string> headers;  // lower-case names
  };
  struct Reply {
    int status = 200;
    std::vector<std::pair<std::string, std::string>> headers;
    std::string body;
  };
  using Handler = std::function<Reply(const Request&)>;

  // The address is zeroed, so its port is 0 and the kernel picks a free one; getsockname reads the
  // chosen port back. The thread starts last, so fd_ and port_ are set before serve uses them.
  explicit LoopbackServer(Handler handler) : handler_(std::move(handler)) {
    fd_ = ::socket(AF_INET, SOCK_STREAM, 0);
    int one = 1;
    ::setsockopt(fd_, SOL_SOCKET, SO_REUSEADDR, &one, sizeof one);
    sockaddr_in addr{};
    addr.sin_family = AF_INET;
    addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    ::bind(fd_, reinterpret_cast<sockaddr*>(&addr), sizeof addr);
    socklen_t len = sizeof addr;
    ::getsockname(fd_, reinterpret_cast<sockaddr*>(&addr), &len);
    port_ = ntohs(addr.sin_port);
    ::listen(fd_, 16);
    thread_ = std::thread([this] { serve(); });
  }
  ~LoopbackServer() {
    // Shutting the socket down makes the blocked accept fail, so serve returns and join cannot
    // hang.
    stop_ = true;
    ::shutdown(fd_, SHUT_RDWR);
    ::close(fd_);
    thread_.join();
  }
  int port() const { return port_; }
  std::string url(const std::string& path, const std::string& host = "127.0.0.1") const {
    return "http://" + host + ":" + std::to_string(port_) + path;
  }
  // Returns a copy taken under the lock, because the serving thread appends to the list
  // concurrently.
  std::vector<Request> requests() const {
    std::lock_guard lock(mu_);
    return requests_;
  }

 private:
  // Connections are served strictly one after another, so the handler never runs concurrently with
  // itself.
  void serve() {
    while (!stop_) {
      int c = ::accept(fd_, nullptr, nullptr);
      if (c < 0) return;
      handle(c);
      ::close(c);
    }
  }
  // Reads only up to the blank line that ends the headers; any request body is ignored. Names of
  // later duplicate headers overwrite earlier ones.
  void handle(int c) {
    std::string in;
    char buf[4096];
    while (in.find("\r\n\r\n") == std::string::npos) {
      ssize_t n = ::recv(c, buf, sizeof buf, 0);
      if (n <= 0) return;
      in.append(buf, std::size_t(n));
    }
    Request req;
    // The request line is split on whitespace into method, path with its query, and version.
    std::istringstream lines(in.substr(0, in.find("\r\n\r\n")));
    std::string line, method, version;
    std::getline(lines, line);
    std::istringstream(line) >> method >> req.path >> version;
    while (std::getline(lines, line)) {
      if (!line.empty() && line.back() == '\r') line.pop_back();
      auto colon = line.find(':');
      if (colon == std::string::npos) continue;
      std::string name = line.substr(0, colon);
      for (auto& ch : name) ch = char(std::tolower(static_cast<unsigned char>(ch)));
      req.headers[name] = line.substr(line.find_first_not_of(' ', colon + 1));
    }
    {
      // The request is recorded before the handler runs, so a handler that blocks still has its
      // request visible to requests().
      std::lock_guard lock(mu_);
      requests_.push_back(req);
    }
    Reply r = handler_(req);
    // The reason phrase is fixed. Connection: close matches the one-request-per-connection loop.
    std::string out = "HTTP/1.1 " + std::to_string(r.status) + " X\r\nConnection: close\r\n";
    // A 204 reply gets neither Content-Length nor a body, whatever body the handler gave.
    if (r.status != 204) out += "Content-Length: " + std::to_string(r.body.size()) + "\r\n";
    for (const auto& [k, v] : r.headers) out += k + ": " + v + "\r\n";
    out += "\r\n";
    if (r.status != 204) out += r.body;
    for (std::size_t off = 0; off < out.size();) {
      // MSG_NOSIGNAL turns a write to a client that has already gone into an error instead of a
      // SIGPIPE that would end the test process.
      ssize_t n = ::send(c, out.data() + off, out.size() - off, MSG_NOSIGNAL);
      if (n <= 0) return;
      off += std::size_t(n);
    }
  }

  Handler handler_;
  int fd_ = -1;
  int port_ = 0;
  std::atomic<bool> stop_{false};
  std::thread thread_;
  mutable std::mutex mu_;
  std::vector<Request> requests_;
};

// Archive entries: 'f' file, 'd' folder, 'l' symbolic link, 'h' hard link,
// 'c' character device.
struct ArchiveEntry {
  // Link is the target for 'l' and 'h' entries; data is written only for 'f' entries; mode sets
  // the permission bits.
  std::string name;
  char type = 'f';
  std::string data;
  std::string link;
  int mode = 0644;
};

// The format follows the lower-cased file name suffix. For example, "X.ZIP" produces a zip, and
// "a.tar.gz" or any other name produces a gzip-compressed pax tar.
inline void writeArchive(const std::string& path, const std::vector<ArchiveEntry>& entries) {
  archive* a = archive_write_new();
  std::string lower = path;
  for (auto& ch : lower) ch = char(std::tolower(static_cast<unsigned char>(ch)));
  if (lower.size() > 4 && lower.compare(lower.size() - 4, 4, ".zip") == 0) {
    archive_write_set_format_zip(a);
  } else {
    archive_write_set_format_pax_restricted(a);
    archive_write_add_filter_gzip(a);
  }
  archive_write_open_filename(a, path.c_str());
  for (const auto& e : entries) {
    archive_entry* en = archive_entry_new();
    archive_entry_set_pathname(en, e.name.c_str());
    archive_entry_set_perm(en, e.mode);
    switch (e.type) {
      case 'd':
        archive_entry_set_filetype(en, AE_IFDIR);
        break;
      case 'l':
        archive_entry_set_filetype(en, AE_IFLNK);
        archive_entry_set_symlink(en, e.link.c_str());
        break;
      case 'h':
        archive_entry_set_filetype(en, AE_IFREG);
        archive_entry_set_hardlink(en, e.link.c_str());
        break;
      case 'c':
        archive_entry_set_filetype(en, AE_IFCHR);
        archive_entry_set_rdev(en, makedev(1, 3));
        break;
      default:
        archive_entry_set_filetype(en, AE_IFREG);
        // Only plain files get a size; hard links, folders, symbolic links and devices carry no
        // data.
        archive_entry_set_size(en, la_int64_t(e.data.size()));
    }
    archive_write_header(a, en);
    // Data is written only when the header promised a non-zero size, which keeps the written byte
    // count equal to the announced one.
    if (e.type == 'f' && !e.data.empty()) archive_write_data(a, e.data.data(), e.data.size());
    archive_entry_free(en);
  }
  archive_write_close(a);
  archive_write_free(a);
}

}  // namespace korvaz::testkit
