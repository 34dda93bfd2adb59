/*
 * Maps transaction states back to their JSON names and holds the one journal.json state file.
 */
#include "safety/journal.h"

namespace zuv::safety {

std::string_view transaction_state_name(TransactionState state) {
  for (const auto& [name, value] : json_enum(json::Tag<TransactionState>{}).names) {
    if (value == state) return name;
  }
  return {};
}

core::StateFile<JournalFile>& journal_file() {
  // A function-local static, built once on the first call and shared by every later one.
  static core::StateFile<JournalFile> file(&core::app_data_dir, "journal.json");
  return file;
}

}  // namespace zuv::safety
