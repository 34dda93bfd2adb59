#include "app/store.h"

namespace zuv::app {

core::StateFile<Store>& store_file() {
  static core::StateFile<Store> file("store.json");
  return file;
}

}  // namespace zuv::app
