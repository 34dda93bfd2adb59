#include "platform/console.h"

#include "platform/replaceable_rules.h"

#include <pthread.h>
#ifdef _WIN32
#include <fcntl.h>
#include <io.h>
#include <windows.h>

#include "platform/win32/wide.h"
#endif

#include <string>

namespace zuv::platform {

void write_lf_line_ends(std::FILE* stream) {
#ifdef _WIN32
  _setmode(_fileno(stream), _O_BINARY);
#else
  (void)stream;
#endif
}

void show_start_failure(std::string_view text) {
  if (const auto record = replaceable_rules().start_failures) return record(text);
#ifdef _WIN32
  const DWORD kind = ::GetFileType(::GetStdHandle(STD_ERROR_HANDLE));
  if (kind == FILE_TYPE_PIPE || kind == FILE_TYPE_DISK) return;
  ::MessageBoxW(nullptr, widen(std::string(text)).c_str(), L"Zuv",
                MB_OK | MB_ICONERROR | MB_SETFOREGROUND);
#endif
}

// POSIX threads on both builds (mingw-w64's are winpthreads): std::thread
// has no way to ask for a stack size.
Status run_on_own_stack(std::size_t stack_bytes, const std::function<void()>& work) {
  pthread_attr_t attr;
  if (pthread_attr_init(&attr) != 0) return error("the thread's attributes cannot be set");
  pthread_attr_setstacksize(&attr, stack_bytes);
  const std::function<void()>* job = &work;
  pthread_t thread;
  const int started = pthread_create(
      &thread, &attr,
      [](void* p) -> void* {
        (**static_cast<const std::function<void()>**>(p))();
        return nullptr;
      },
      &job);
  pthread_attr_destroy(&attr);
  if (started != 0) return error("the thread cannot start");
  pthread_join(thread, nullptr);
  return {};
}

}  // namespace zuv::platform
