#include "platform/login_window.h"

#include <FL/Fl.H>
#include <FL/Fl_Box.H>
#include <FL/Fl_Button.H>
#include <FL/Fl_Double_Window.H>
#include <FL/Fl_Group.H>
#include <FL/Fl_Input.H>
#include <FL/Fl_Return_Button.H>
#include <FL/Fl_Secret_Input.H>
#include <FL/fl_draw.H>
#include <FL/fl_utf8.h>
#include <FL/x.H>

#include <algorithm>
#include <cstddef>
#include <memory>
#include <string>
#include <utility>

#include "platform/text_case.h"

namespace corvanta::platform {
namespace {

constexpr const char* kTitle = "Database Login";
constexpr const char* kDatabaseCaption = "Database:";
constexpr const char* kUserNameCaption = "&User Name:";
constexpr const char* kPasswordCaption = "&Password:";
constexpr const char* kOkCaption = "&OK";
constexpr const char* kCancelCaption = "Cancel";

constexpr int kClientWidth = 273;
constexpr int kClientHeight = 147;
constexpr Fl_Font kFont = FL_HELVETICA;
constexpr int kFontSize = 12;

// Places in client coordinates: the panel, and inside it a caption column at
// kCaptionX and a value column at kValueX.
constexpr int kPanelX = 8, kPanelY = 7, kPanelW = 257, kPanelH = 98;
constexpr int kCaptionX = 18, kCaptionW = 72;
constexpr int kValueX = 98, kValueW = 157;
constexpr int kDatabaseY = 14, kLabelH = 16;
constexpr int kLineX = 10, kLineY = 37, kLineW = 253;
constexpr int kUserNameY = 47, kPasswordY = 75, kBoxH = 22;
constexpr int kButtonY = 114, kButtonW = 75, kButtonH = 25, kOkX = 109, kCancelX = 190;

// Room the show handler keeps between a narrowed database name and the
// panel's right edge.
constexpr int kNameMargin = 5;

// Alt plus the letter that follows '&' in caption; 0 when there is none.
int AltShortcut(const char* caption) {
  for (const char* p = caption; *p != '\0' && p[1] != '\0'; ++p) {
    if (*p == '&' && p[1] != '&') return FL_ALT | static_cast<unsigned char>(AsciiLower(p[1]));
  }
  return 0;
}

// A caption whose '&' underlines the following letter, as on buttons.
class Caption : public Fl_Box {
 public:
  Caption(int x, int y, int w, int h, const char* text) : Fl_Box(x, y, w, h, text) {
    set_flag(SHORTCUT_LABEL);
    align(FL_ALIGN_LEFT | FL_ALIGN_INSIDE);
    labelfont(kFont);
    labelsize(kFontSize);
  }
};

// Text shown exactly as given: no '&' underlining, no '@' symbols. Clipped
// to the widget's width.
class PlainText : public Fl_Box {
 public:
  PlainText(int x, int y, int w, int h, std::string text) : Fl_Box(x, y, w, h), text_(std::move(text)) {
    labelfont(kFont);
    labelsize(kFontSize);
  }

  const std::string& text() const { return text_; }

  // Width of the whole text in pixels.
  int TextWidth() const {
    fl_font(labelfont(), labelsize());
    int w = 0, h = 0;
    fl_measure(text_.c_str(), w, h, 0);
    return w;
  }

 protected:
  void draw() override {
    fl_push_clip(x(), y(), w(), h());
    fl_font(labelfont(), labelsize());
    fl_color(active_r() ? labelcolor() : fl_inactive(labelcolor()));
    fl_draw(text_.c_str(), x(), y(), w(), h(), FL_ALIGN_LEFT, nullptr, 0);
    fl_pop_clip();
  }

 private:
  std::string text_;
};

// The sunken panel. A toolkit group turns an Enter that none of its children
// wants into a move to its next box when it gets the key first (it does when
// the mouse pointer is over it); here Enter belongs to the default button.
class Panel : public Fl_Group {
 public:
  Panel(int x, int y, int w, int h) : Fl_Group(x, y, w, h) { box(FL_DOWN_BOX); }

  int handle(int event) override {
    if (event == FL_SHORTCUT && (Fl::event_key() == FL_Enter || Fl::event_key() == FL_KP_Enter)) return 0;
    return Fl_Group::handle(event);
  }
};

// A password box that shows one '*' for every character. Editing, keys and
// the clipboard rules are Fl_Secret_Input's (the toolkit itself would show
// bullets); painting and the mouse's placing of the cursor are done here, so
// that both follow the same layout of equally wide stars.
class MaskedInput : public Fl_Secret_Input {
 public:
  MaskedInput(int x, int y, int w, int h) : Fl_Secret_Input(x, y, w, h) {}

  // The text as the box shows it.
  std::string Shown() const { return std::string(static_cast<std::size_t>(Characters(size())), '*'); }

 protected:
  void draw() override {
    const Fl_Boxtype b = box();
    draw_box(b, color());
    const int clipX = x() + Fl::box_dx(b), clipY = y() + Fl::box_dy(b);
    const int clipW = w() - Fl::box_dw(b), clipH = h() - Fl::box_dh(b);
    fl_push_clip(clipX, clipY, clipW, clipH);
    fl_font(textfont(), textsize());
    const int count = Characters(size());
    const int cursor = Characters(position());
    const int markAt = Characters(mark());
    KeepVisible(cursor, count, clipW);
    const int left = TextLeft();
    const auto at = [&](int index) { return left + static_cast<int>(index * StarWidth() + 0.5); };
    const int height = fl_height();
    const int top = clipY + (clipH - height) / 2;
    const int baseline = top + height - fl_descent();
    const std::string stars(static_cast<std::size_t>(count), '*');
    fl_color(active_r() ? textcolor() : fl_inactive(textcolor()));
    fl_draw(stars.c_str(), count, left, baseline);
    if (Fl::focus() == this) {
      const int low = std::min(cursor, markAt), high = std::max(cursor, markAt);
      if (low != high) {
        fl_color(selection_color());
        fl_rectf(at(low), top, at(high) - at(low), height);
        fl_color(fl_contrast(textcolor(), selection_color()));
        fl_draw(stars.c_str() + low, high - low, at(low), baseline);
      } else {
        fl_color(cursor_color());
        fl_rectf(at(cursor), top, 2, height);
      }
    }
    fl_pop_clip();
  }

  int handle(int event) override {
    const bool left = Fl::event_button() == FL_LEFT_MOUSE;
    if ((event == FL_PUSH || event == FL_DRAG) && left) {
      if (event == FL_PUSH && Fl::focus() != this) {
        Fl::focus(this);
        handle(FL_FOCUS);
      }
      const int at = ByteIndex(CharacterAt(Fl::event_x()));
      if (event == FL_PUSH && Fl::event_clicks())
        position(size(), 0);  // a double click selects everything
      else if (event == FL_DRAG || Fl::event_state(FL_SHIFT))
        position(at, mark());
      else
        position(at);
      return 1;
    }
    if (event == FL_RELEASE && left) return 1;
    return Fl_Secret_Input::handle(event);
  }

 private:
  static constexpr int kPadding = 3;  // between the box's border and the first star

  int Characters(int bytes) const { return fl_utf_nb_char(reinterpret_cast<const unsigned char*>(value()), bytes); }

  // Byte offset of the character with the given index.
  int ByteIndex(int character) const {
    int bytes = 0;
    for (int i = 0; i < character && bytes < size(); ++i) bytes += std::max(1, fl_utf8len(value()[bytes]));
    return std::min(bytes, size());
  }

  double StarWidth() const {
    fl_font(textfont(), textsize());
    return fl_width('*');
  }

  int TextLeft() const { return x() + Fl::box_dx(box()) + kPadding - scroll_; }

  // Index of the character boundary nearest to the window coordinate.
  int CharacterAt(int windowX) const {
    const int index = static_cast<int>((windowX - TextLeft()) / StarWidth() + 0.5);
    return std::clamp(index, 0, Characters(size()));
  }

  // Scrolls the stars so that the cursor is inside the box and no room is
  // left empty on the right while there are stars cut off on the left.
  void KeepVisible(int cursor, int count, int clipWidth) {
    const int room = clipWidth - 2 * kPadding - 2;
    const int cursorX = static_cast<int>(cursor * StarWidth() + 0.5);
    const int textWidth = static_cast<int>(count * StarWidth() + 0.5);
    if (cursorX - scroll_ > room) scroll_ = cursorX - room;
    if (cursorX < scroll_) scroll_ = cursorX;
    scroll_ = std::clamp(scroll_, 0, std::max(0, textWidth - room));
  }

  int scroll_ = 0;  // pixels of stars hidden on the left
};

class LoginWindow {
 public:
  LoginWindow(const std::string& databaseName, const std::string& userName, const std::string& password,
              int maxLength) {
    window_ = std::make_unique<Fl_Double_Window>(kClientWidth, kClientHeight, kTitle);
    window_->callback(OnCancel, this);  // the close button and Escape
    window_->set_modal();

    panel_ = new Panel(kPanelX, kPanelY, kPanelW, kPanelH);
    databaseCaption_ = new Caption(kCaptionX, kDatabaseY, kCaptionW, kLabelH, kDatabaseCaption);
    databaseName_ = new PlainText(kValueX, kDatabaseY, 0, kLabelH, databaseName);
    new Fl_Box(FL_THIN_DOWN_FRAME, kLineX, kLineY, kLineW, 2, nullptr);
    userNameCaption_ = new Caption(kCaptionX, kUserNameY, kCaptionW, kBoxH, kUserNameCaption);
    userName_ = new Fl_Input(kValueX, kUserNameY, kValueW, kBoxH);
    passwordCaption_ = new Caption(kCaptionX, kPasswordY, kCaptionW, kBoxH, kPasswordCaption);
    password_ = new MaskedInput(kValueX, kPasswordY, kValueW, kBoxH);
    panel_->end();

    SetUpBox(*userName_, kUserNameCaption, maxLength);
    userName_->value(userName.c_str());
    SetUpBox(*password_, kPasswordCaption, maxLength);
    password_->value(password.c_str());

    ok_ = new Fl_Return_Button(kOkX, kButtonY, kButtonW, kButtonH, kOkCaption);
    ok_->labelsize(kFontSize);
    ok_->callback(OnOk, this);
    cancel_ = new Fl_Button(kCancelX, kButtonY, kButtonW, kButtonH, kCancelCaption);
    cancel_->labelsize(kFontSize);
    cancel_->shortcut(FL_Escape);
    cancel_->callback(OnCancel, this);

    window_->end();
  }

  // Sends the window's removal to the display server at once: the caller may
  // not run the event loop again for a while (it may connect to a database
  // next), and the window must not stay on the screen meanwhile.
  ~LoginWindow() {
    window_.reset();
    Fl::flush();
  }

  LoginWindow(const LoginWindow&) = delete;
  LoginWindow& operator=(const LoginWindow&) = delete;

  // Opens the display if needed, runs the show handler, maps the window
  // centred on the primary screen and gives the focus by the focus rule.
  void Show() {
    fl_open_display();
    FormShow();
    int sx, sy, sw, sh;
    Fl::screen_xywh(sx, sy, sw, sh, 0);
    window_->position(sx + (sw - kClientWidth) / 2, sy + (sh - kClientHeight) / 2);
    window_->show();
    Fl_Input* first = *userName_->value() == '\0' ? userName_ : password_;
    first->take_focus();
  }

  // Runs the event loop until the window closes. True when it closed by OK.
  bool RunModal() {
    while (window_->shown()) Fl::wait();
    return accepted_;
  }

  std::string UserName() const { return userName_->value(); }
  std::string Password() const { return password_->value(); }

  LoginWindowLayout Layout() const {
    LoginWindowLayout layout;
    layout.title = window_->label();
    layout.x = window_->x();
    layout.y = window_->y();
    layout.width = window_->w();
    layout.height = window_->h();
    Fl::screen_xywh(layout.screenX, layout.screenY, layout.screenWidth, layout.screenHeight, 0);
    layout.captions = {databaseCaption_->label(), databaseName_->text(), userNameCaption_->label(),
                       passwordCaption_->label(), ok_->label(), cancel_->label()};
    layout.panelClientWidth = PanelClientWidth();
    layout.databaseNameLeft = DatabaseNameLeft();
    layout.databaseNameWidth = databaseName_->w();
    layout.passwordShown = password_->Shown();
    if (Fl::focus() == userName_) layout.focused = userNameCaption_->label();
    if (Fl::focus() == password_) layout.focused = passwordCaption_->label();
    return layout;
  }

 private:
  static void SetUpBox(Fl_Input& box, const char* caption, int maxLength) {
    box.maximum_size(maxLength);
    box.textfont(kFont);
    box.textsize(kFontSize);
    box.shortcut(AltShortcut(caption));  // its caption is a separate widget
  }

  int PanelClientWidth() const { return panel_->w() - Fl::box_dw(panel_->box()); }
  int DatabaseNameLeft() const { return databaseName_->x() - (panel_->x() + Fl::box_dx(panel_->box())); }

  // The show handler: the database name label takes its text's width, and
  // one that would reach the panel's right edge is narrowed to end
  // kNameMargin pixels before it.
  void FormShow() {
    databaseName_->size(databaseName_->TextWidth(), databaseName_->h());
    const int left = DatabaseNameLeft();
    if (left + databaseName_->w() >= PanelClientWidth())
      databaseName_->size(PanelClientWidth() - left - kNameMargin, databaseName_->h());
  }

  static void OnOk(Fl_Widget*, void* self) { static_cast<LoginWindow*>(self)->Close(true); }
  static void OnCancel(Fl_Widget*, void* self) { static_cast<LoginWindow*>(self)->Close(false); }

  void Close(bool accepted) {
    accepted_ = accepted;
    window_->hide();
  }

  // The window owns every widget below; the raw pointers only name them.
  std::unique_ptr<Fl_Double_Window> window_;
  Panel* panel_ = nullptr;
  Caption* databaseCaption_ = nullptr;
  PlainText* databaseName_ = nullptr;
  Caption* userNameCaption_ = nullptr;
  Fl_Input* userName_ = nullptr;
  Caption* passwordCaption_ = nullptr;
  MaskedInput* password_ = nullptr;
  Fl_Return_Button* ok_ = nullptr;
  Fl_Button* cancel_ = nullptr;
  bool accepted_ = false;
};

}  // namespace

bool RunLoginWindow(const std::string& databaseName, std::string& userName, std::string& password, int maxLength) {
  LoginWindow window(databaseName, userName, password, maxLength);
  window.Show();
  if (!window.RunModal()) return false;
  userName = window.UserName();
  password = window.Password();
  return true;
}

LoginWindowLayout InspectLoginWindow(const std::string& databaseName, const std::string& userName,
                                     const std::string& password, int maxLength) {
  LoginWindow window(databaseName, userName, password, maxLength);
  window.Show();
  return window.Layout();
}

}  // namespace corvanta::platform
