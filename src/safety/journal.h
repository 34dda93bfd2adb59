#pragma once

// journal.json: the record of applied changes, which this program only reads.

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "core/state_file.h"
#include "json/json.h"

namespace zuv::safety {

enum class TransactionState { kPlanned, kApplied, kVerified, kRolledBack, kRollbackFailed };

constexpr auto json_enum(json::Tag<TransactionState>) {
  return json::enumeration<TransactionState>(
      {{"Planned", TransactionState::kPlanned},
       {"Applied", TransactionState::kApplied},
       {"Verified", TransactionState::kVerified},
       {"RolledBack", TransactionState::kRolledBack},
       {"RollbackFailed", TransactionState::kRollbackFailed}});
}

// The name a state is written and reported by.
[[nodiscard]] std::string_view transaction_state_name(TransactionState state);

// One journalled change.
struct Transaction {
  std::uint64_t ts = 0;
  TransactionState state = TransactionState::kPlanned;
  std::string rollback_filename;
  std::optional<std::string> note;

  friend bool operator==(const Transaction&, const Transaction&) = default;
};

constexpr auto json_record(json::Tag<Transaction>) {
  return json::record<Transaction>(
      "Transaction", json::field("ts", &Transaction::ts), json::field("state", &Transaction::state),
      json::field("rollback_filename", &Transaction::rollback_filename),
      json::field_or_default("note", &Transaction::note));
}

// journal.json: read only; nothing in this program writes it.
struct JournalFile {
  std::vector<Transaction> transactions;

  friend bool operator==(const JournalFile&, const JournalFile&) = default;
};

constexpr auto json_record(json::Tag<JournalFile>) {
  return json::record<JournalFile>("JournalFile",
                                   json::field("transactions", &JournalFile::transactions));
}

// journal.json in the application folder.
[[nodiscard]] core::StateFile<JournalFile>& journal_file();

}  // namespace zuv::safety
