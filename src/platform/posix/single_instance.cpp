#include <fcntl.h>
#include <sys/file.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstring>
#include <thread>

#include "platform/posix/errno_text.h"
#include "platform/single_instance.h"

namespace zuv::platform {
namespace {

using detail::errno_text;

class PosixGate final : public InstanceGate {
 public:
  PosixGate(int lock, int listener, std::string socket_path)
      : lock_(lock), listener_(listener), socket_path_(std::move(socket_path)) {}
  ~PosixGate() override {
    ::unlink(socket_path_.c_str());
    // The accepting thread keeps its descriptor; a start that connects
    // meanwhile is told nothing, and takes the gate once this lock is free.
    ::shutdown(listener_, SHUT_RDWR);
    ::close(lock_);
  }

 private:
  int lock_;
  int listener_;
  std::string socket_path_;
};

bool fill_address(sockaddr_un& address, const std::string& path) {
  address = {};
  address.sun_family = AF_UNIX;
  if (path.size() >= sizeof(address.sun_path)) return false;
  std::memcpy(address.sun_path, path.c_str(), path.size() + 1);
  return true;
}

// Asks the holder to show its window. It may still be setting up its socket,
// so a refused connection is tried again for a while.
void ask_holder(const std::string& path) {
  sockaddr_un address;
  if (!fill_address(address, path)) return;
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
  for (;;) {
    const int fd = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (fd < 0) return;
    if (::connect(fd, reinterpret_cast<const sockaddr*>(&address), sizeof address) == 0) {
      // The connection itself is the request; the holder may close it
      // before this arrives, which must not end this process.
      const char message[] = "show\n";
      (void)::send(fd, message, sizeof message - 1, MSG_NOSIGNAL);
      ::close(fd);
      return;
    }
    ::close(fd);
    if (std::chrono::steady_clock::now() >= deadline) return;
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
  }
}

}  // namespace

Result<std::unique_ptr<InstanceGate>> claim_window_instance(const std::filesystem::path& folder,
                                                            std::function<void()> on_show) {
  std::error_code ec;
  std::filesystem::create_directories(folder, ec);
  const std::string private_folder = (folder / "instance").string();
  if (::mkdir(private_folder.c_str(), 0700) != 0 && errno != EEXIST) {
    return error(errno_text(errno));
  }
  // Only a folder of ours that nobody else may enter: a link or another
  // user's folder at that name is refused.
  struct stat st {};
  if (::lstat(private_folder.c_str(), &st) != 0) return error(errno_text(errno));
  if (!S_ISDIR(st.st_mode) || st.st_uid != ::getuid() || (st.st_mode & 077) != 0) {
    return error(private_folder + " is not a private folder");
  }
  const std::string lock_path = private_folder + "/window.lock";
  const std::string socket_path = private_folder + "/window.sock";
  const int lock = ::open(lock_path.c_str(), O_RDWR | O_CREAT | O_CLOEXEC | O_NOFOLLOW, 0600);
  if (lock < 0) return error(errno_text(errno));
  if (::flock(lock, LOCK_EX | LOCK_NB) != 0) {
    const int code = errno;
    ::close(lock);
    if (code != EWOULDBLOCK) return error(errno_text(code));
    ask_holder(socket_path);
    return std::unique_ptr<InstanceGate>();
  }
  sockaddr_un address;
  if (!fill_address(address, socket_path)) {
    ::close(lock);
    return error(socket_path + ": name too long");
  }
  ::unlink(socket_path.c_str());  // left by a program that ended without tidying up
  const int listener = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
  if (listener < 0 ||
      ::bind(listener, reinterpret_cast<const sockaddr*>(&address), sizeof address) != 0 ||
      ::chmod(socket_path.c_str(), 0600) != 0 || ::listen(listener, 4) != 0) {
    const int code = errno;
    if (listener >= 0) ::close(listener);
    ::close(lock);
    return error(errno_text(code));
  }
  std::thread([listener, on_show = std::move(on_show)] {
    for (;;) {
      const int peer = ::accept4(listener, nullptr, nullptr, SOCK_CLOEXEC);
      if (peer < 0) {
        if (errno == EINTR || errno == ECONNABORTED) continue;
        return;
      }
      ucred cred{};
      socklen_t size = sizeof cred;
      const bool ours =
          ::getsockopt(peer, SOL_SOCKET, SO_PEERCRED, &cred, &size) == 0 && cred.uid == ::getuid();
      ::close(peer);
      if (ours) on_show();
    }
  }).detach();
  return std::unique_ptr<InstanceGate>(new PosixGate(lock, listener, socket_path));
}

}  // namespace zuv::platform
