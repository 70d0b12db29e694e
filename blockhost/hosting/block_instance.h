// One block as blockhost's commands host it: the library, loaded and unloaded under the
// watchdog, the stand-ins of its imports, its face (exports and pins), and the arrays and
// text slots of one instance, each guarded on both sides so that a write just outside shows.
// It is blockhost's one door to the host side of the block's imports: the clock it reads,
// the message windows it opens and the log of its profile and file calls.
#pragma once

#include <cstdint>
#include <cstring>
#include <functional>
#include <string>
#include <utility>
#include <vector>

#include "block_face.h"
#include "block_library.h"
#include "call_log.h"
#include "call_verdict.h"
#include "civil_time.h"
#include "guarded_buffer.h"
#include "watched_library.h"

namespace blockhost {

// The stand-ins an instance gets besides the clock, the message window and the call log,
// which every instance has.
struct StandIns {
  bool real_clock = false;   // the clock stand-in hands out the real clock's readings
  std::string program_path;  // the host program's path the block is shown; "": the real one
};

class BlockInstance {
 public:
  // Loads `dll` (LibraryError when the loader refuses it), installs the stand-ins and
  // reads the face. The arrays are empty until allocate().
  BlockInstance(const std::string& dll, const StandIns& stand_ins);

  importer::BlockLibrary& library() { return *library_; }
  const BlockFace& face() const { return face_; }

  // Unloads the library (under the watchdog); the threads of the block that still run after
  // it ("started at late.dll+0x1A2B"), a fault of the block's. The instance is done with.
  std::vector<std::string> unload();

  // The block's clock: what its next reading shows (the wall clock's time with
  // StandIns::real_clock), set to a time, moved on; and how many readings it made.
  CivilTime clock() const;
  void set_clock(const CivilTime& time);
  void advance_clock_ms(long long milliseconds);
  unsigned clock_readings() const;
  // The message windows the block opened: how many, and the last one's text and title.
  unsigned messages_shown() const;
  std::string message_text() const;
  std::string message_title() const;
  // The log of the block's profile and file calls: `listener` (null: none) hears a line per
  // call; the file named by the last call that failed, "" when none did since it was
  // forgotten.
  static void listen_to_calls(std::function<void(const std::string& line)> listener);
  std::string last_failed_path() const;
  void forget_failed_path() {  // inline: once per cycle
    std::string& path = importer::CallLogStandIn::last_failed_path;
    if (!path.empty()) path.clear();
  }

  // Zeroed arrays: the inputs and the outputs a slot per pin of theirs, `state_slots` state
  // slots, and an entry of the text table (with its text buffer or input text) per pin
  // number of either side.
  void allocate(std::size_t state_slots);

  // Points the text slots: a text input to its text (null when marked so), every other
  // entry to its text buffer; then the arguments of any export. Also readies the look at
  // the guards after every call for the buffers as they are now.
  importer::ExportArguments arguments();

  // The look after every call: the words of every buffer's guards that no page watches (the
  // 8 bytes before each start, the bytes between each end and its page), as one loop; the
  // buffers as arguments() last pointed them.
  bool quick_guards_whole() const {
    // In 32-bit words, which a 32-bit target loads, compares and masks in one register.
    constexpr auto kWhole = static_cast<uint32_t>(GuardedBuffer::kWholeWord);
    uint32_t changed = 0;
    for (const uint8_t* at : quick_whole_words_) changed |= load_word(at) ^ kWhole;
    for (const QuickWord& word : quick_masked_words_)
      changed |= (load_word(word.at) ^ kWhole) & word.mask;
    return changed == 0;
  }
  // True when every guard byte is whole: the whole look, at printed rows and at the end.
  bool guards_whole() const;
  // Each guard written since the last look, as the array's name (with the slot for a write
  // past the end of a value array) and where: "the outputs (slot 2)", "byte 0 after the
  // end". The guards are made whole again.
  std::vector<GuardDamage> damaged_guards();

  // The host buffer `address` lies in or next to, as guard damage names it; false when it
  // is near none of them.
  bool place_of(uintptr_t address, GuardDamage* place) const;
  // What a call that raised raised; for an access violation also how and where it touched:
  // "raised access violation (0xC0000005) writing 0x00A41010, byte 16 after the end of the
  // state array (slot 257)".
  std::string raised_text(const importer::CallResult& result) const;
  // The writes outside the buffers `result`'s call made: damaged_guards(), and a write that
  // faulted in a buffer's pages as the guard damage it would have been.
  std::vector<GuardDamage> writes_outside(const importer::CallResult& result);
  // The input `result`'s call wrote into (the block only reads them, so a write faults):
  // "input \"x\" (slot 0)", "the text of input \"$unit\""; none when it wrote none.
  std::vector<std::string> inputs_written(const importer::CallResult& result) const;

  // The text output `index` left in its buffer: up to its NUL, never beyond the buffer (a
  // block that wrote no NUL inside it broke the contract, and the guards tell).
  std::string output_text(unsigned index) const;

  GuardedBuffer inputs, outputs, state;
  std::vector<GuardedBuffer> text_buffers;
  // For calls of the pin name exports: empty unless a command puts pin_name_buffer() in.
  GuardedBuffer name_buffer;
  // The text inputs as the host holds them; arguments() hands the block guarded copies.
  std::vector<std::string> input_texts;
  std::vector<bool> input_text_null;

 private:
  // Whether `whole` holds for every array, table and text; inline, for the look per cycle.
  template <typename Whole>
  bool every_buffer(Whole whole) const {
    for (const GuardedBuffer* buffer : {&inputs, &outputs, &state, &text_table_, &name_buffer}) {
      if (!whole(*buffer)) return false;
    }
    for (const std::vector<GuardedBuffer>* texts : {&text_buffers, &input_text_copies_}) {
      for (const GuardedBuffer& buffer : *texts) {
        if (!whole(buffer)) return false;
      }
    }
    return true;
  }
  // Calls `visit(buffer, name, unit, unit_name)` for every buffer: `unit` is the size of
  // its slots or entries (0 for a text).
  template <typename Visit>
  void each_buffer(Visit visit) const;

  GuardedBuffer text_table_;                      // the block's text slots: a pointer per slot
  std::vector<GuardedBuffer> input_text_copies_;  // each text input up to its NUL
  static uint32_t load_word(const uint8_t* at) {
    uint32_t word;
    std::memcpy(&word, at, sizeof word);
    return word;
  }
  // The words of the quick look: those all guard bytes, and those with guard bytes in part
  // (the slack after a buffer's end), with the mask of those bytes.
  struct QuickWord {
    const uint8_t* at;
    uint32_t mask;
  };
  std::vector<const uint8_t*> quick_whole_words_;
  std::vector<QuickWord> quick_masked_words_;

  WatchedLibrary library_;
  BlockFace face_;
};

}  // namespace blockhost
