// The kit's stock controls: bitmap knobs, switches, buttons, rocker, movie bitmap, splash screen, value
// display, text field and option menu. Panels derive their own classes from these.
//
// Each class keeps its value rules in small public functions (which frame a value shows, which value a point
// gives) that need no display; draw() and mouse() use them. GUI thread only.
#pragma once

#include "kit/DrawContext.h"
#include "kit/View.h"

#include <string>
#include <vector>

namespace kit {

// Shows one frame of a vertical bitmap strip; the frame follows the value.
class CAnimKnob : public CControl {
public:
    // subPixmaps frames of heightOfOneImage pixels each, read from `offset` in the bitmap.
    CAnimKnob(const CRect& size, CControlListener* listener, long tag, int subPixmaps, int heightOfOneImage,
              CBitmap* background, const CPoint& offset = CPoint(0, 0));
    // Frame ⌊v · (frames − 1)⌋ of the normalised value, clamped to the strip.
    int frameForValue(float value) const;
    // Circular reading of a point relative to the control's top-left corner: straight down is the gap, the
    // lower-left end is the minimum, straight up the middle, the lower-right end the maximum.
    float valueFromPoint(const CPoint& relative) const;
    int getNumSubPixmaps() const { return subPixmaps_; }
    int getHeightOfOneImage() const { return heightOfOneImage_; }
    const CPoint& getOffset() const { return offset_; }

    void draw(CDrawContext* context) override;
    void mouse(CDrawContext* context, CPoint& where, long buttons = -1) override;
    bool onWheel(CDrawContext* context, const CPoint& where, float distance) override;
    long onKeyDown(const KeyCode& key) override;

    // Pixels of linear drag over the whole range (Shift divides the speed by ten).
    static constexpr int kLinearDragPixels = 200;

protected:
    int subPixmaps_;
    int heightOfOneImage_;
    CPoint offset_;
};

// n positions side by side; position k stores k / (n − 1). The frame is the position.
class CHorizontalSwitch : public CControl {
public:
    CHorizontalSwitch(const CRect& size, CControlListener* listener, long tag, int subPixmaps,
                      int heightOfOneImage, int iMaxPositions, CBitmap* background,
                      const CPoint& offset = CPoint(0, 0));
    int positionForValue(float value) const;
    float valueForPosition(int k) const;
    // The position under a point in frame coordinates, clamped to the ends.
    virtual int positionFromPoint(const CPoint& where) const;
    int getNumPositions() const { return positions_; }
    int getNumSubPixmaps() const { return subPixmaps_; }
    int getHeightOfOneImage() const { return heightOfOneImage_; }
    const CPoint& getOffset() const { return offset_; }

    void draw(CDrawContext* context) override;
    void mouse(CDrawContext* context, CPoint& where, long buttons = -1) override;

protected:
    // Draws frame k of the strip into the control's rectangle.
    void drawFrame(CDrawContext* context, int k);
    int subPixmaps_;
    int heightOfOneImage_;
    int positions_;
    CPoint offset_;
};

// As CHorizontalSwitch with the positions stacked top to bottom.
class CVerticalSwitch : public CHorizontalSwitch {
public:
    using CHorizontalSwitch::CHorizontalSwitch;
    int positionFromPoint(const CPoint& where) const override;
};

// Momentary button: 1 while pressed with the pointer on it, 0 otherwise. Frame 1 while the value is not 0.
class CKickButton : public CControl {
public:
    CKickButton(const CRect& size, CControlListener* listener, long tag, int heightOfOneImage,
                CBitmap* background, const CPoint& offset = CPoint(0, 0));
    int frameForValue(float value) const { return value != 0.f ? 1 : 0; }
    int getHeightOfOneImage() const { return heightOfOneImage_; }
    void draw(CDrawContext* context) override;
    void mouse(CDrawContext* context, CPoint& where, long buttons = -1) override;

protected:
    int heightOfOneImage_;
    CPoint offset_;
};

// Two-state button: each click swaps min and max. Bitmap: off above, on below (half the height each).
class COnOffButton : public CControl {
public:
    COnOffButton(const CRect& size, CControlListener* listener, long tag, CBitmap* background);
    int frameForValue(float value) const { return value > vmin_ ? 1 : 0; }
    void draw(CDrawContext* context) override;
    void mouse(CDrawContext* context, CPoint& where, long buttons = -1) override;
};

// Three-way momentary switch: -1 while the left (or top) half is pressed, +1 for the other half, 0 at rest.
// Frames: 0 rest, 1 left pressed, 2 right pressed.
class CRockerSwitch : public CControl {
public:
    enum Style { kHorizontal = 0, kVertical = 1 };
    CRockerSwitch(const CRect& size, CControlListener* listener, long tag, int heightOfOneImage,
                  CBitmap* background, const CPoint& offset = CPoint(0, 0), int style = kHorizontal);
    int frameForValue(float value) const;
    float valueFromPoint(const CPoint& where) const; // -1, 0 (outside) or +1
    int getHeightOfOneImage() const { return heightOfOneImage_; }
    void draw(CDrawContext* context) override;
    void mouse(CDrawContext* context, CPoint& where, long buttons = -1) override;

protected:
    int heightOfOneImage_;
    CPoint offset_;
    int style_;
};

// A display only: frame round(v · (n − 1)) of its strip, values above 1 drawn as 1, at or below 0 as frame 0.
class CMovieBitmap : public CControl {
public:
    CMovieBitmap(const CRect& size, CControlListener* listener, long tag, int subPixmaps,
                 int heightOfOneImage, CBitmap* background, const CPoint& offset = CPoint(0, 0));
    int frameForValue(float value) const;
    int getNumSubPixmaps() const { return subPixmaps_; }
    int getHeightOfOneImage() const { return heightOfOneImage_; }
    void draw(CDrawContext* context) override;

protected:
    int subPixmaps_;
    int heightOfOneImage_;
    CPoint offset_;
};

class CSplashScreen;

// The picture a splash screen opens as the frame's modal view; a click closes it.
class CSplashScreenView : public CView {
public:
    CSplashScreenView(const CRect& size, CSplashScreen* owner);
    void draw(CDrawContext* context) override;
    void mouse(CDrawContext* context, CPoint& where, long buttons = -1) override;

protected:
    CSplashScreen* owner_;
};

// A hot spot that shows a bitmap over `toDisplay` as a modal view when clicked (value 1) and closes it at the
// next click (value 0).
class CSplashScreen : public CControl {
public:
    CSplashScreen(const CRect& size, CControlListener* listener, long tag, CBitmap* background,
                  const CRect& toDisplay, const CPoint& offset = CPoint(0, 0));
    void draw(CDrawContext* context) override;
    void mouse(CDrawContext* context, CPoint& where, long buttons = -1) override;
    // Closes the picture: value 0, then the listener is told if the value was not 0.
    virtual void unSplash(CDrawContext* context = nullptr);
    // The view shown while open; the base shows the bitmap plainly.
    virtual CView* createSplashView();
    const CRect& getSplashRect() const { return toDisplay_; }
    const CPoint& getOffset() const { return offset_; }

protected:
    CRect toDisplay_;
    CPoint offset_;
};

enum CDisplayStyle {
    kNoTextStyle = 1 << 0,
    kNoFrame = 1 << 1,
    kNoDrawStyle = 1 << 2,
    kCheckStyle = 1 << 3,
};

// Shows its value as text: through the string conversion if one is set, else with two decimals.
class CParamDisplay : public CControl {
public:
    using StringConvert = void (*)(float value, char* text, void* userData); // text holds 256 bytes
    CParamDisplay(const CRect& size, CBitmap* background = nullptr, int style = 0);
    void setStringConvert(StringConvert convert, void* userData = nullptr) {
        convert_ = convert;
        convertData_ = userData;
    }
    // The text the current value shows.
    std::string valueText() const;
    void setHoriAlign(CHoriTxtAlign align) { align_ = align; }
    void setFont(CFontId font) { font_ = font; }
    void setFontColor(const CColor& c) { fontColor_ = c; }
    void setBackColor(const CColor& c) { backColor_ = c; }
    void setFrameColor(const CColor& c) { frameColor_ = c; }
    CColor getFontColor() const { return fontColor_; }
    CColor getBackColor() const { return backColor_; }
    void setStyle(int style) { style_ = style; }
    int getStyle() const { return style_; }
    void draw(CDrawContext* context) override;

protected:
    void drawBackAndFrame(CDrawContext* context);
    void drawText(CDrawContext* context, const char* text);
    StringConvert convert_ = nullptr;
    void* convertData_ = nullptr;
    CHoriTxtAlign align_ = kCenterText;
    CFontId font_ = kNormalFontSmall;
    CColor fontColor_ = kWhiteCColor;
    CColor backColor_ = kBlackCColor;
    CColor frameColor_ = kBlackCColor;
    int style_;
};

// A one-line text field. A click starts editing (the field takes the keyboard); Return or leaving the field
// keeps the text and tells the listener, Escape restores the old text.
class CTextEdit : public CParamDisplay {
public:
    static constexpr size_t kMaxText = 255;
    CTextEdit(const CRect& size, CControlListener* listener, long tag, const char* text = nullptr,
              CBitmap* background = nullptr, int style = 0);
    void setText(const char* text);
    void getText(char* text) const; // kMaxText + 1 bytes
    const std::string& text() const { return text_; }
    bool isEditing() const { return editing_; }
    // While editing: the whole text is selected (Ctrl+A), so the next character replaces it and Backspace or
    // Delete empties it; any other key ends the selection.
    bool isAllSelected() const { return allSelected_; }

    void draw(CDrawContext* context) override;
    void mouse(CDrawContext* context, CPoint& where, long buttons = -1) override;
    long onKeyDown(const KeyCode& key) override;
    void takeFocus() override;
    void looseFocus() override;

protected:
    std::string text_;
    std::string saved_;
    bool editing_ = false;
    bool cancelled_ = false;
    bool allSelected_ = false;
};

// A pop-up list of texts. A click opens the list next to the control; choosing an entry makes it current,
// sets the value to its index and tells the listener.
class COptionMenu : public CParamDisplay {
public:
    COptionMenu(const CRect& size, CControlListener* listener, long tag, CBitmap* background = nullptr,
                CBitmap* bgWhenClick = nullptr, int style = 0);
    ~COptionMenu() override;
    bool addEntry(const char* text, int index = -1); // -1 appends
    bool setEntry(int index, const char* text);
    bool removeEntry(int index);
    void removeAllEntry();
    bool getEntry(int index, char* text) const; // 256 bytes
    std::string entry(int index) const;
    int getNbEntries() const { return static_cast<int>(entries_.size()); }
    // The current entry, -1 for none.
    int getCurrent() const { return current_; }
    bool setCurrent(int index);
    // The entry chosen at the last pop-up, -1 when it was cancelled.
    int getLastResult() const { return lastResult_; }
    void setNbItemsPerColumn(int n) { itemsPerColumn_ = n < 1 ? 1 : n; }
    int getNbItemsPerColumn() const { return itemsPerColumn_; }
    // Where entry `index` sits in a list laid out in columns of itemsPerColumn, relative to the list's
    // corner.
    CRect entryRect(int index) const;
    CRect listSize() const;
    // The entry under a point relative to the list's corner, -1 for none.
    int entryAt(const CPoint& p) const;
    // Ends the pop-up as if `index` had been clicked (-1 cancels); for keyboard use and tests.
    void choose(int index);

    void draw(CDrawContext* context) override;
    void mouse(CDrawContext* context, CPoint& where, long buttons = -1) override;

    static constexpr int kEntryHeight = 16;
    static constexpr int kColumnWidth = 160;

protected:
    // Runs the pop-up list as a window of its own until a choice or a cancel; returns the chosen index or -1.
    int runPopup(CDrawContext* context);
    std::vector<std::string> entries_;
    CBitmap* bgWhenClick_;
    int current_ = -1;
    int lastResult_ = -1;
    int itemsPerColumn_ = 1 << 30;
    int pendingChoice_ = -2; // -2: still open
};

// A plain push button drawn by the kit (a bordered box with a label), used where no artwork exists.
class CTextButton : public CKickButton {
public:
    CTextButton(const CRect& size, CControlListener* listener, long tag, const char* title);
    void draw(CDrawContext* context) override;
    const std::string& title() const { return title_; }

protected:
    std::string title_;
};

} // namespace kit
