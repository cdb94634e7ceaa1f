#include "support/fixture.h"

#include "state/state.h"

namespace testing_support {

namespace {

// Keys come only from what the test queued; running out ends the "process" with status 3,
// as the headless runner does.
class CaptureFrontend : public vpc::Frontend {
 public:
  explicit CaptureFrontend(std::string* out) : out_(out) {}
  void wait_for_key() override { throw vpc::ProcessExit{3}; }
  void poll_keys() override {}
  void write_stdout(const char* data, size_t size) override { out_->append(data, size); }

 private:
  std::string* out_;
};

CaptureFrontend* capture = nullptr;

}  // namespace

void MachineTest::SetUp() {
  reset(vpc::AdapterKind::vga);
}

void MachineTest::TearDown() {
  vpc::set_frontend(nullptr);
  vpc::set_event_log(nullptr);
  delete capture;
  capture = nullptr;
}

void MachineTest::reset(vpc::AdapterKind kind) {
  vpc::reset_machine(kind);
  reset_program_state();
  events.clear();
  stdout_text.clear();
  delete capture;
  capture = new CaptureFrontend(&stdout_text);
  vpc::set_frontend(capture);
  vpc::set_event_log([this](const std::string& line) { events.push_back(line); });
}

void MachineTest::use_vga_graphics_mode() {
  graphics_mode = 18;
  frame_right = 638;
  frame_bottom = 478;
}

void MachineTest::type(const std::string& text) {
  for (char c : text) {
    const auto ch = static_cast<uint8_t>(c);
    press(ch, 0);
  }
}

void MachineTest::press(uint8_t ascii, uint8_t scan) {
  vpc::push_key(vpc::KeyPress{ascii, scan});
}

}  // namespace testing_support
