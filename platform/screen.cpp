#include "platform/screen.h"

namespace platform {

Screen& Screen::Instance() {
  static Screen screen;
  return screen;
}

void Screen::SetCursor(Cursor cursor) {
  cursor_ = cursor;
  if (adaptor_ != nullptr) adaptor_->SetCursor(cursor);
}

std::string Screen::ActiveFormName() const {
  return adaptor_ != nullptr ? adaptor_->ActiveFormName() : active_form_;
}

std::string Screen::ActiveControlName() const {
  return adaptor_ != nullptr ? adaptor_->ActiveControlName() : active_control_;
}

void Screen::Install(ScreenAdaptor& adaptor) {
  adaptor_ = &adaptor;
  adaptor_->SetCursor(cursor_);
}

void Screen::Uninstall(ScreenAdaptor& adaptor) {
  if (adaptor_ == &adaptor) adaptor_ = nullptr;
}

}  // namespace platform
