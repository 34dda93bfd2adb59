#include <fcntl.h>
#include <poll.h>
#include <sys/file.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstring>
#include <string>
#include <string_view>
#include <thread>
#include <utility>
#include <vector>

#include "platform/posix/errno_text.h"
#include "platform/posix/fd.h"
#include "platform/replaceable_rules.h"
#include "platform/single_instance.h"

namespace zuv::platform {
namespace {

using detail::errno_text;

class PosixGate final : public InstanceGate {
 public:
  PosixGate(Fd lock, int listener, std::string socket_path)
      : lock_(std::move(lock)), listener_(listener), socket_path_(std::move(socket_path)) {}
  ~PosixGate() override {
    ::unlink(socket_path_.c_str());
    // The accepting thread keeps its descriptor; a start that connects
    // meanwhile is told nothing, and takes the gate once this lock is free.
    ::shutdown(listener_, SHUT_RDWR);
  }

 private:
  Fd lock_;
  int listener_;  // the accepting thread's
  std::string socket_path_;
};

bool fill_address(sockaddr_un& address, const std::string& path) {
  address = {};
  address.sun_family = AF_UNIX;
  if (path.size() >= sizeof(address.sun_path)) return false;
  std::memcpy(address.sun_path, path.c_str(), path.size() + 1);
  return true;
}

using Steady = std::chrono::steady_clock;

constexpr std::string_view kRequest = "show\n";
constexpr std::string_view kConfirmation = "shown\n";
// Connections held at once; more wait in the listening queue.
constexpr std::size_t kMaxPeers = 32;
// How long a connection may take to send its request.
constexpr auto kRequestLimit = std::chrono::seconds(2);

// The test build may shorten the wait (the replaceable rules).
std::chrono::milliseconds confirm_limit() {
  return replaceable_rules().instance_confirm_limit.value_or(
      std::chrono::milliseconds(kDefaultInstanceConfirmLimitMs));
}

int milliseconds_until(Steady::time_point deadline) {
  const auto left =
      std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Steady::now()).count();
  return left <= 0 ? 0 : static_cast<int>(left);
}

// What the holder answered a request to show its window.
enum class Answer {
  kShown,     // the window is up
  kRefused,   // it closed the connection without: it has no window to show
  kNoAnswer,  // nothing within the limit, or no holder to ask
};

// Asks the holder to show its window and waits until `deadline` for it to
// say it has. It may still be setting up its socket, so a refused connection
// is tried again until then.
Answer ask_holder(const std::string& path, Steady::time_point deadline) {
  sockaddr_un address;
  if (!fill_address(address, path)) return Answer::kNoAnswer;
  Fd fd;
  for (;;) {
    fd = Fd(::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0));
    if (!fd) return Answer::kNoAnswer;
    if (::connect(fd.get(), reinterpret_cast<const sockaddr*>(&address), sizeof address) == 0) {
      break;
    }
    // A full queue (EAGAIN) or a holder not listening yet: again shortly.
    fd.reset();
    if (Steady::now() >= deadline) return Answer::kNoAnswer;
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
  }
  // The holder may close the connection before this arrives, which must not
  // end this process.
  bool confirmed = ::send(fd.get(), kRequest.data(), kRequest.size(), MSG_NOSIGNAL) ==
                   static_cast<ssize_t>(kRequest.size());
  std::string reply;
  bool closed = false;
  while (confirmed && reply.size() < kConfirmation.size()) {
    pollfd one{fd.get(), POLLIN, 0};
    const int ready = ::poll(&one, 1, milliseconds_until(deadline));
    if (ready < 0 && errno == EINTR) continue;
    if (ready <= 0) {
      confirmed = false;
      break;
    }
    char buffer[16];
    const ssize_t n = ::recv(fd.get(), buffer, kConfirmation.size() - reply.size(), 0);
    if (n < 0 && (errno == EINTR || errno == EAGAIN)) continue;
    if (n <= 0) {
      closed = n == 0 && reply.empty();
      confirmed = false;
      break;
    }
    reply.append(buffer, static_cast<std::size_t>(n));
  }
  fd.reset();
  if (confirmed && reply == kConfirmation) return Answer::kShown;
  return closed ? Answer::kRefused : Answer::kNoAnswer;
}

// Takes the lock once its holder has let it go, until `deadline`.
bool lock_when_free(int lock, Steady::time_point deadline) {
  for (;;) {
    if (::flock(lock, LOCK_EX | LOCK_NB) == 0) return true;
    if (errno != EWOULDBLOCK && errno != EINTR) return false;
    if (Steady::now() >= deadline) return false;
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
  }
}

// One later start's connection, until it has asked and been answered.
struct Peer {
  Fd fd;  // none once it is done with
  std::string request;
  Steady::time_point until;
  bool asked = false;
};

// Takes connections from the user's own later starts, reads each one's
// request (a few bytes, within a limit), and brings the window up once for
// every request that is waiting: a flood of them is one request, and the
// window is never asked again before it has answered.
void serve_requests(int listener, const std::function<bool()>& on_show) {
  std::vector<Peer> peers;
  for (;;) {
    std::vector<pollfd> watched;
    if (peers.size() < kMaxPeers) watched.push_back({listener, POLLIN, 0});
    auto nearest = Steady::time_point::max();
    for (const Peer& peer : peers) {
      watched.push_back({peer.fd.get(), POLLIN, 0});
      nearest = std::min(nearest, peer.until);
    }
    const int timeout = nearest == Steady::time_point::max() ? -1 : milliseconds_until(nearest);
    if (::poll(watched.data(), watched.size(), timeout) < 0 && errno != EINTR) break;
    bool listener_gone = false;
    if (peers.size() < kMaxPeers && (watched.front().revents & (POLLERR | POLLHUP | POLLNVAL))) {
      listener_gone = true;
    }
    while (!listener_gone && peers.size() < kMaxPeers) {
      Fd peer(::accept4(listener, nullptr, nullptr, SOCK_CLOEXEC | SOCK_NONBLOCK));
      if (!peer) {
        if (errno == EINTR || errno == ECONNABORTED) continue;
        if (errno != EAGAIN && errno != EWOULDBLOCK) listener_gone = true;
        break;
      }
      ucred cred{};
      socklen_t size = sizeof cred;
      const bool ours = ::getsockopt(peer.get(), SOL_SOCKET, SO_PEERCRED, &cred, &size) == 0 &&
                        cred.uid == ::getuid();
      // Another user's connection is closed as it goes.
      if (!ours) continue;
      peers.push_back({std::move(peer), {}, Steady::now() + kRequestLimit});
    }
    if (listener_gone) break;
    // Read what each has sent, never more than a request's length.
    const auto now = Steady::now();
    bool any_asked = false;
    for (Peer& peer : peers) {
      char buffer[16];
      const ssize_t n = ::recv(peer.fd.get(), buffer, kRequest.size() - peer.request.size(), 0);
      if (n > 0) peer.request.append(buffer, static_cast<std::size_t>(n));
      const bool failed = n == 0 || (n < 0 && errno != EAGAIN && errno != EINTR);
      if (peer.request == kRequest) {
        peer.asked = true;
      } else if (failed || !kRequest.starts_with(peer.request) || now >= peer.until) {
        peer.fd.reset();
      }
      any_asked = any_asked || peer.asked;
    }
    std::erase_if(peers, [](const Peer& peer) { return !peer.fd; });
    if (!any_asked) continue;
    const bool up = on_show();
    for (Peer& peer : peers) {
      if (!peer.asked) continue;
      if (up) {
        (void)::send(peer.fd.get(), kConfirmation.data(), kConfirmation.size(), MSG_NOSIGNAL);
      }
      peer.fd.reset();
    }
    std::erase_if(peers, [](const Peer& peer) { return !peer.fd; });
  }
}

}  // namespace

Result<std::unique_ptr<InstanceGate>> claim_window_instance(const std::filesystem::path& folder,
                                                            std::function<bool()> on_show) {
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
  Fd lock(::open(lock_path.c_str(), O_RDWR | O_CREAT | O_CLOEXEC | O_NOFOLLOW, 0600));
  if (!lock) return error(errno_text(errno));
  if (::flock(lock.get(), LOCK_EX | LOCK_NB) != 0) {
    const int code = errno;
    if (code != EWOULDBLOCK) return error(errno_text(code));
    const auto deadline = Steady::now() + confirm_limit();
    const Answer answer = ask_holder(socket_path, deadline);
    if (answer == Answer::kShown) return std::unique_ptr<InstanceGate>();
    // A holder whose window was taken away says no and ends; this start then
    // takes the gate it leaves and opens the window itself.
    if (answer != Answer::kRefused || !lock_when_free(lock.get(), deadline)) {
      return error(std::string(kHolderDidNotShow));
    }
  }
  sockaddr_un address;
  if (!fill_address(address, socket_path)) return error(socket_path + ": name too long");
  ::unlink(socket_path.c_str());  // left by a program that ended without tidying up
  Fd listening(::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0));
  if (!listening ||
      ::bind(listening.get(), reinterpret_cast<const sockaddr*>(&address), sizeof address) != 0 ||
      ::chmod(socket_path.c_str(), 0600) != 0 || ::listen(listening.get(), 16) != 0) {
    return error(errno_text(errno));
  }
  // Given up to the accepting thread, which lives with the process.
  const int listener = listening.release();
  std::thread([listener, on_show = std::move(on_show)] {
    serve_requests(listener, on_show);
  }).detach();
  return std::unique_ptr<InstanceGate>(new PosixGate(std::move(lock), listener, socket_path));
}

}  // namespace zuv::platform
