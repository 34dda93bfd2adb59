/*
 * Hands out one shared store.json state file, built on first call.
 */
#include "app/store.h"

namespace zuv::app {

core::StateFile<Store>& store_file() {
  static core::StateFile<Store> file(&core::app_data_dir, "store.json");
  return file;
}

}  // namespace zuv::app
