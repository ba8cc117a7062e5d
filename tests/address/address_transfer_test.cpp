// The address book loops of the transfer driver in process: the real engine and serial driver on
// the emulated UART, the simulated Notepad on its line, the clock simulated. These are the cases
// where the Notepad stops in the middle, so that the loops must stop with it.
#include <gtest/gtest.h>

#include "address_test_support.h"
#include "control/veska.h"
#include "notepad-sim/notepad_core.h"
#include "platform/console/console.h"
#include "platform/dos/dos.h"
#include "platform/core/host.h"
#include "platform/line/peer.h"
#include "platform/pc/pc.h"
#include "serial/serial.h"
#include "support.h"
#include "xmodem/xmodem.h"

namespace {

constexpr size_t kBlockSize = 128;

class AddressTransfer : public ::testing::Test {
 protected:
  void SetUp() override {
    ResetHaltStateForTests();
    for (const char* name : {"VESKA_COM1", "VESKA_COM2", "VESKA_COM3", "VESKA_COM4"}) unsetenv(name);
    PcReset();
    SetTime(&clock_);
    SetKeySource(&keys_);
    SerialInit();
    XModemInit();
  }
  void TearDown() override {
    PcAttachPeer(0, nullptr);
    PcReset();
    SetKeySource(nullptr);
    SetTime(nullptr);
  }

  // One transfer through the driver as the command face runs it; the console report it gave.
  std::string Transfer(NotepadCore& notepad, DosFile& inFile, DosFile& outFile, TEndpoint in, TEndpoint out) {
    PcAttachPeer(0, &notepad);
    ::testing::internal::CaptureStdout();
    RunTransfer(false, {.InEndpoint = in, .OutEndpoint = out, .Conversion = cvDBase}, inFile, outFile);
    return ::testing::internal::GetCapturedStdout();
  }

  HaltCatcher halt_;
  SimulatedTime clock_{TimeOfDay{12, 0, 0, 0}};
  ScriptedKeys keys_;
};

// Addresses of about 60 bytes each, many blocks' worth.
std::vector<TAddressRecord> ManyAddresses() {
  std::vector<TAddressRecord> book;
  for (int i = 0; i < 60; ++i)
    book.push_back(Rec({"Adresse " + std::to_string(i), "Stra\xE1" "e " + std::to_string(i), "12345 Ulm"}));
  return book;
}

// The Notepad cancels in place of its answer to block 3: the loop stops reading the desktop file
// at once, and the report says why.
TEST_F(AddressTransfer, SendingStopsWhenTheNotepadCancels) {
  NotepadConfig config = NotepadReceivingConfig();  // on a 4800 baud wire, as a receiver is
  config.Fault = NotepadFault{NotepadFaultKind::Cancel, 3};
  NotepadCore notepad(config);
  const std::string desktop = WriteRecords(Form::DBase, ManyAddresses());
  DosFile in, out;
  DosOpenMemoryInput(in, reinterpret_cast<const uint8_t*>(desktop.data()), desktop.size());
  const std::string report = Transfer(notepad, in, out, epFile, epCom1);
  EXPECT_EQ(report.rfind("Die Datei wurde nicht komplett gesendet !\nGrund: ", 0), 0u) << report;
  EXPECT_EQ(notepad.Received().size(), 2 * kBlockSize);
  // No more than the records that fill three blocks, and one of look-ahead, were read.
  const std::string stream = WriteRecords(Form::Stream, ManyAddresses());
  EXPECT_LT(in.Pos, desktop.size() * (4 * kBlockSize) / stream.size());
}

// The Notepad hangs up in place of block 3: the addresses wholly inside blocks 1 and 2 are in the
// file, the one cut by the end of block 2 is not.
TEST_F(AddressTransfer, ReceivingKeepsWholeRecordsBeforeTheNotepadHangsUp) {
  const std::string stream = WriteRecords(Form::Stream, ManyAddresses());
  NotepadConfig config;
  config.Role = NotepadRole::Send;
  config.File.assign(stream.begin(), stream.end());
  config.Fault = NotepadFault{NotepadFaultKind::HangUp, 3};
  NotepadCore notepad(config);
  std::vector<uint8_t> desktop;
  DosFile in, out;
  DosOpenMemoryOutput(out, &desktop);
  const std::string report = Transfer(notepad, in, out, epCom1, epFile);
  EXPECT_EQ(report.rfind("Die Datei wurde nicht komplett empfangen !\nGrund: ", 0), 0u) << report;
  const std::vector<TAddressRecord> whole = ReadRecords(Form::Stream, stream.substr(0, 2 * kBlockSize));
  ASSERT_LT(whole.size(), ManyAddresses().size());
  EXPECT_EQ(Dump(std::string(desktop.begin(), desktop.end())), Dump(WriteRecords(Form::DBase, whole)));
}

}  // namespace
