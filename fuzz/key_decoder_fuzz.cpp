// Feeds arbitrary bytes, in arbitrary splits and with arbitrary pauses, to the keyboard
// decoder, the PC mapping and the start-up probe. Besides the sanitizers' findings, it
// stops on a broken promise: a pending wait longer than the escape delay, bytes still
// pending once the delay has passed (a hang), or more queued keys than the bound.

#include <fuzzer/FuzzedDataProvider.h>

#include <cstddef>
#include <cstdint>
#include <string>

#include "screen/terminal/input/key_decoder.h"
#include "screen/terminal/input/pc_keyboard.h"
#include "screen/terminal/input/terminal_probe.h"

namespace {

void require(bool condition) {
  if (!condition) __builtin_trap();
}

void drain(terminal::KeyDecoder& decoder) {
  std::size_t count = 0;
  while (const auto event = decoder.takeEvent()) {
    const pc::KeyStroke stroke = terminal::pcKeyStroke(*event);
    require((stroke.shiftFlags & ~0x0Fu) == 0);
    // A second reading is Alt with a key that has a scan code of its own.
    if (stroke.eighthBitAlt) {
      require((stroke.eighthBitAlt->shiftFlags & ~0x0Fu) == 0);
      require((stroke.eighthBitAlt->shiftFlags & pc::AltFlag) != 0);
      require(pc::scanCodeOf(stroke.eighthBitAlt->code) != 0);
    }
    ++count;
  }
  require(count <= terminal::KeyDecoder::MaxQueuedEvents);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  FuzzedDataProvider input(data, size);
  terminal::DecoderSettings settings;
  settings.enhancedMode = input.ConsumeBool();
  settings.backspaceSendsCtrlH = input.ConsumeBool();
  settings.escapeDelayMs = input.ConsumeIntegralInRange(0, 100);
  if (input.ConsumeBool())
    settings.keyStrings = {{"\x1b"
                            "A",
                            terminal::Key::Up},
                           {"\x1b[99~", terminal::Key::F12}};
  terminal::KeyDecoder decoder(settings);
  terminal::TerminalProbe probe({{{"\x1b[H \x1b[8b", 0, 9}},
                                 true,
                                 "\x1b"
                                 "7",
                                 "\x1b"
                                 "8"});
  std::size_t probeBytes = 0;
  // The wait gave up and the answers still due are handed back from the decoder to the
  // probe as they come (the late window).
  bool late = false;
  std::size_t fedBytes = 0;
  std::size_t keptBytes = 0;

  while (input.remaining_bytes() > 0) {
    if (input.ConsumeBool()) {
      const std::string bytes = input.ConsumeRandomLengthString(256);
      decoder.feed(bytes);
      fedBytes += bytes.size();
      const std::string answers = decoder.takeAnswers();
      keptBytes += answers.size();
      require(keptBytes <= fedBytes);
      if (late && probe.waiting()) {
        (void)probe.feed(answers);
        probeBytes += answers.size();
      } else if (!late && probe.waiting()) {
        (void)probe.feed(bytes);
        probeBytes += bytes.size();
      } else if (input.ConsumeBool()) {
        (void)probe.enableSequence();
        (void)probe.switchedOnRequest();
      }
    } else if (input.ConsumeBool()) {
      // The wait gives up: what is still due is the decoder's to pick out, kept for the
      // probe while the late window lasts, dropped once it is over.
      late = input.ConsumeBool();
      decoder.expectAnswers(probe.reportsDue() + input.ConsumeIntegralInRange<std::size_t>(0, 2));
      decoder.keepAnswers(late);
      if (!late) probe.giveUp();
    } else {
      decoder.timePassed(input.ConsumeIntegralInRange(-5, 200));
    }
    if (const auto wait = decoder.msUntilTimeout())
      require(*wait >= 0 && *wait <= settings.escapeDelayMs);
    drain(decoder);
  }
  decoder.timePassed(settings.escapeDelayMs);
  require(!decoder.msUntilTimeout().has_value());
  drain(decoder);
  require(probe.takeTypedAhead().size() <= probeBytes);
  (void)probe.protocol();
  // A reported style goes back to the terminal at the end: only a DECSCUSR number.
  if (const auto style = probe.cursorStyle()) require(*style >= 0 && *style <= 6);
  (void)probe.enableSequence();
  (void)probe.restoreSequence();
  return 0;
}
