/*
 * Turns a recorded run into the distinct file trees a power loss could leave behind. crashStates
 * visits the crash points from before the first operation to after the last and hands each to an
 * Enumeration. That works out what the flushes before the point force to be kept, then combines
 * each possible prefix of the directory operations with the choices for each written file. A
 * combination is replayed on a copy of the start tree through apply, and its fingerprint decides
 * whether it is new or only updates a state already found.
 */
#include "crash/crash_states.h"

#include <algorithm>
#include <map>
#include <optional>
#include <set>
#include <stdexcept>
#include <utility>

namespace crash {
namespace {

using Kind = Operation::Kind;

// How much of one file's writes since its last flush a crash keeps: the first `count`
// data operations, the last of them cut to `cutLength` bytes when set.
struct DataChoice {
  std::size_t count = 0;
  std::optional<std::size_t> cutLength;
};

bool flushesNode(const Operation& operation, int node) {
  return operation.kind == Kind::SyncAll ||
         (operation.kind == Kind::SyncFile && operation.node == node);
}

// One matching directory is enough: a rename from "sub" into the root lists both nodes, and a
// flush of either one counts for the whole rename.
bool flushesDirectoryOf(const Operation& flush, const Operation& change) {
  return flush.kind == Kind::SyncAll ||
         (flush.kind == Kind::SyncDirectory &&
          std::find(change.directories.begin(), change.directories.end(), flush.node) !=
              change.directories.end());
}

// The lengths a write may be cut to: its bytes up to the sector boundaries inside it, all
// of them or maxCutsPerWrite spread from the first to the last.
std::vector<std::size_t> cutLengths(const Operation& write, const PersistenceModel& model) {
  std::vector<std::size_t> lengths;
  if (write.kind != Kind::Write) return lengths;
  const std::uint64_t sector = model.sectorSize;
  const std::uint64_t end = write.offset + write.bytes.size();
  // The first boundary strictly after the offset, so no cut has length 0. With 512-byte sectors,
  // 2000 bytes at offset 1000 end at 3000; first is 1024 and count is (2999 - 1024) / 512 + 1 = 4,
  // for cut lengths 24, 536, 1048 and 1560.
  const std::uint64_t first = (write.offset / sector + 1) * sector;
  if (first >= end) return lengths;
  const std::uint64_t count = (end - 1 - first) / sector + 1;
  const std::uint64_t kept = std::min<std::uint64_t>(count, model.maxCutsPerWrite);
  for (std::uint64_t i = 0; i < kept; ++i) {
    // Both ends are kept: 20 boundaries reduced to 8 give the indices 0, 2, 5, 8, 10, 13, 16 and
    // 19. A single cut takes the first boundary, which also avoids dividing by zero.
    const std::uint64_t index = kept == 1 ? 0 : i * (count - 1) / (kept - 1);
    lengths.push_back(static_cast<std::size_t>(first + index * sector - write.offset));
  }
  return lengths;
}

// The choices for one file whose data operations before the crash are `writes` (indices
// into the operations), the first `durable` of them flushed.
std::vector<DataChoice> dataChoices(const std::vector<Operation>& operations,
                                    const std::vector<std::size_t>& writes, std::size_t durable,
                                    const PersistenceModel& model) {
  // Index 0 is the least a crash can keep, the flushed operations alone; crashBefore relies on the
  // list holding at least this entry.
  std::vector<DataChoice> choices{{durable, std::nullopt}};
  for (std::size_t count = durable + 1; count <= writes.size(); ++count) {
    for (const std::size_t length : cutLengths(operations[writes[count - 1]], model))
      choices.push_back({count, length});
    choices.push_back({count, std::nullopt});
  }
  return choices;
}

// A name each node had, for messages.
std::map<int, std::string> nodeNames(const Recording& recording) {
  std::map<int, std::string> names;
  for (const auto& [name, node] : recording.start.names) names.emplace(node, name);
  for (const Operation& operation : recording.operations)
    if (operation.kind == Kind::Create) names.emplace(operation.node, operation.path);
  return names;
}

class Enumeration {
 public:
  Enumeration(const Recording& recording, const PersistenceModel& model)
      : recording_(recording), model_(model), names_(nodeNames(recording)) {
    for (std::size_t i = 0; i < operations().size(); ++i)
      if (operations()[i].isOnDirectory()) directoryOperations_.push_back(i);
  }

  void crashBefore(std::size_t end);
  [[nodiscard]] std::vector<CrashState> states() && { return std::move(states_); }

 private:
  [[nodiscard]] const std::vector<Operation>& operations() const { return recording_.operations; }
  void addState(std::size_t end, std::size_t kept,
                const std::map<int, std::vector<std::size_t>>& writes,
                const std::map<int, DataChoice>& chosen);

  const Recording& recording_;
  const PersistenceModel& model_;
  std::map<int, std::string> names_;
  std::vector<std::size_t> directoryOperations_;
  std::map<std::string, std::size_t> seen_;  // fingerprint to index in states_
  std::vector<CrashState> states_;
};

// Every state of a crash after the first `end` operations.
void Enumeration::crashBefore(std::size_t end) {
  std::size_t available = 0;
  while (available < directoryOperations_.size() && directoryOperations_[available] < end)
    ++available;
  // Directory operations persist as a prefix, so one flushed operation forces those before it. If
  // they sit at indices 0, 3 and 5 and a flush at 6 covers just the one at 3, required becomes 2
  // and only the last stays open.
  std::size_t required = 0;
  std::map<int, std::vector<std::size_t>> writes;  // per node, its data operations
  std::map<int, std::size_t> durable;              // per node, how many of them are flushed
  for (std::size_t i = 0; i < end; ++i) {
    const Operation& operation = operations()[i];
    if (operation.isOnData()) writes[operation.node].push_back(i);
    for (auto& [node, list] : writes)
      if (flushesNode(operation, node)) durable[node] = list.size();
    for (std::size_t q = 0; q < available && directoryOperations_[q] < i; ++q)
      if (flushesDirectoryOf(operation, operations()[directoryOperations_[q]]))
        required = std::max(required, q + 1);
  }

  std::map<int, std::vector<DataChoice>> choices;
  for (const auto& [node, list] : writes)
    choices[node] = dataChoices(operations(), list, durable[node], model_);

  for (std::size_t kept = required; kept <= available; ++kept) {
    // Every combination of the files' choices, counted like the digits of a number.
    std::map<int, std::size_t> digit;
    for (const auto& [node, list] : choices) digit[node] = 0;
    // Runs once even when no file was written, as digit is then empty and the carry reaches its
    // end at once.
    for (;;) {
      std::map<int, DataChoice> chosen;
      for (const auto& [node, index] : digit) chosen[node] = choices[node][index];
      addState(end, kept, writes, chosen);
      auto it = digit.begin();
      // Advances the first digit; one that reaches its list's size goes back to 0 and carries to
      // the next. Files with 2 and 3 choices go (0,0), (1,0), (0,1), (1,1), (0,2), (1,2), and the
      // carry past the last digit ends the loop.
      while (it != digit.end() && ++it->second == choices[it->first].size()) {
        it->second = 0;
        ++it;
      }
      if (it == digit.end()) break;
    }
  }
}

void Enumeration::addState(std::size_t end, std::size_t kept,
                           const std::map<int, std::vector<std::size_t>>& writes,
                           const std::map<int, DataChoice>& chosen) {
  CrashState state{recording_.start, {}};
  for (std::size_t q = 0; q < kept; ++q) apply(state.files, operations()[directoryOperations_[q]]);
  state.how = "a crash after " + std::to_string(end) + " of " +
              std::to_string(operations().size()) + " operations" +
              (end > 0 ? " (the last " + operations()[end - 1].call + ")" : "") + ", keeping " +
              std::to_string(kept) + " of its " + std::to_string(directoryOperations_.size()) +
              " directory operations";
  for (const auto& [node, choice] : chosen) {
    // The file's creation may lie past the kept prefix, and then its data has nowhere to go. A
    // removed file still has its node here, because apply erases just the name.
    if (!state.files.nodes.contains(node)) continue;
    const auto& list = writes.at(node);
    for (std::size_t i = 0; i < choice.count; ++i) {
      Operation write = operations()[list[i]];
      if (i + 1 == choice.count && choice.cutLength) write.bytes.resize(*choice.cutLength);
      apply(state.files, write);
    }
    state.how +=
        "; " + names_[node] + ": " + std::to_string(choice.count) + " of " +
        std::to_string(list.size()) + " data operations" +
        (choice.cutLength ? ", the last cut to " + std::to_string(*choice.cutLength) + " bytes"
                          : "");
  }
  // Only what a name leads to is part of the state.
  std::set<int> reachable{FileTree::Root};
  // The set starts with the root, which has no name and would otherwise be erased.
  for (const auto& [name, node] : state.files.names) reachable.insert(node);
  std::erase_if(state.files.nodes,
                [&reachable](const auto& entry) { return !reachable.contains(entry.first); });
  const bool isAfterTheEnd = end == operations().size();
  const auto [known, isNew] = seen_.emplace(fingerprint(state.files), states_.size());
  if (!isNew) {
    // A tree first met in the middle of a run can turn up again at its end, so the flag is added
    // while `how` stays with the first crash.
    states_[known->second].canFollowTheEnd |= isAfterTheEnd;
    return;
  }
  state.canFollowTheEnd = isAfterTheEnd;
  // Checked after duplicates are gone, so the bound counts distinct trees; exactly stateLimit of
  // them is still accepted.
  if (states_.size() == model_.stateLimit)
    throw std::runtime_error("more than " + std::to_string(model_.stateLimit) +
                             " crash states: the run does more than the bound allows");
  states_.push_back(std::move(state));
}

}  // namespace

std::vector<CrashState> crashStates(const Recording& recording, const PersistenceModel& model) {
  Enumeration enumeration(recording, model);
  for (std::size_t end = 0; end <= recording.operations.size(); ++end) enumeration.crashBefore(end);
  return std::move(enumeration).states();
}

}  // namespace crash
