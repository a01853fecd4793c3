// The form's design: every control with its place, size, caption, font and
// tab order. Positions are pixels in the parent's client area; the two group
// boxes lie beyond the window's 484 x 151 client area, so their controls never
// show but keep their places in the tab order.

#include "app/main_form.h"
#include "app/resources/resource_ids.h"

namespace qx::app {
namespace {

using namespace widgets;

// Negative heights follow the Windows font convention: character height in pixels without internal
// leading, so -11 is about 8 points at 96 dpi and -16 is 12.
const TFont WindowFont{"MS Sans Serif", -11, false, DefaultCharset, clWindowText};
const TFont BoldFont{"MS Sans Serif", -11, true, DefaultCharset, clWindowText};
const TFont SmallStatusFont{"Consolas", -11, true, AnsiCharset, clWindowText};
const TFont LargeStatusFont{"Consolas", -16, true, AnsiCharset, clWindowText};

// Tab order counts within the parent, so each group box starts again at 0. With an empty caption
// SetCaption is not called, and the control keeps whatever text Add gave it.
template <typename T>
T* Place(TWinControl& parent, const char* name, TBounds bounds, int tabOrder, const char* caption = "") {
    T* control = parent.Add<T>(name, bounds);
    control->SetTabOrder(tabOrder);
    if (*caption != '\0') control->SetCaption(caption);
    return control;
}

// Read-only stops typing, while the form's code still sets the text and colour of these edits
// after each page read.
TEdit* StatusEdit(TWinControl& parent, const char* name, TBounds bounds, int tabOrder, const TFont& font) {
    TEdit* edit = Place<TEdit>(parent, name, bounds, tabOrder);
    edit->SetFont(font);
    edit->ReadOnly = true;
    return edit;
}

}  // namespace

// Runs first in the constructor, since the handlers and FeatureTable use these pointers without a
// null check. A group box has to be created before the controls placed in it.
void TForm1::CreateControls() {
    ClientWidth = 484;
    ClientHeight = 151;
    SystemMenu = true;
    MinimizeBox = true;
    MaximizeBox = false;
    Color = clBtnFace;
    IconResource = QX_MAIN_ICON;
    SetFont(WindowFont);
    // FormShow sets the caption and runs the first refresh, which needs every control below to
    // exist by the time the window is shown.
    OnShow = [this](TObject* sender) { FormShow(sender); };

    DeviceList = Place<TComboBox>(*this, "DeviceList", {8, 8, 465, 22}, 0);
    DeviceList->ItemHeight = 16;
    DeviceList->OnChange = [this](TObject* sender) { DeviceListChange(sender); };

    RefreshBtn = Place<TButton>(*this, "RefreshBtn", {400, 32, 73, 25}, 1, "Refresh");
    RefreshBtn->OnClick = [this](TObject* sender) { RefreshBtnClick(sender); };

    // Its left edge at 504 lies past the client width of 484. The check boxes inside still count:
    // page reads set them and Run builds its flags from them.
    GroupBox1 = Place<TGroupBox>(*this, "GroupBox1", {504, 40, 249, 369}, 2, "Menu and Status");
    Label1 = GroupBox1->Add<TLabel>("Label1", {8, 224, 82, 13});
    Label1->SetCaption("(Not changeable)");
    DisAPchk = Place<TCheckBox>(*GroupBox1, "DisAPchk", {8, 200, 113, 25}, 0, "Disable Auto-Power");
    APStatusedt = StatusEdit(*GroupBox1, "APStatusedt", {128, 208, 89, 21}, 1, SmallStatusFont);
    DisU1U2chk = Place<TCheckBox>(*GroupBox1, "DisU1U2chk", {8, 240, 113, 25}, 2, "Disable U1/U2");
    U1U2Statusedt = StatusEdit(*GroupBox1, "U1U2Statusedt", {128, 240, 89, 21}, 3, SmallStatusFont);
    DisCDROMchk = Place<TCheckBox>(*GroupBox1, "DisCDROMchk", {8, 304, 113, 25}, 4, "Disable CD-ROM");
    CDROMStatusedt = StatusEdit(*GroupBox1, "CDROMStatusedt", {128, 304, 89, 21}, 5, SmallStatusFont);
    DisSESchk = Place<TCheckBox>(*GroupBox1, "DisSESchk", {8, 336, 113, 25}, 6, "Disable SES");
    SESStatusedt = StatusEdit(*GroupBox1, "SESStatusedt", {128, 336, 89, 21}, 7, SmallStatusFont);

    RunBtn = Place<TButton>(*this, "RunBtn", {40, 112, 81, 25}, 3, "Run");
    RunBtn->SetFont(BoldFont);
    RunBtn->OnClick = [this](TObject* sender) { RunBtnClick(sender); };
    RunStatusedt = Place<TEdit>(*this, "RunStatusedt", {152, 112, 137, 27}, 4);
    RunStatusedt->SetFont(LargeStatusFont);

    GroupBox2 = Place<TGroupBox>(*this, "GroupBox2", {352, 328, 129, 73}, 5, "Option ");
    SPbitchk = Place<TCheckBox>(*GroupBox2, "SPbitchk", {8, 16, 65, 25}, 0, "SP Bit");
    // Starts checked, so Run passes 1 for savePages. Page reads leave this box alone, as it is not
    // in FeatureTable.
    SPbitchk->SetChecked(true);
    PCfieldlbledt = GroupBox2->Add<TLabeledEdit>("PCfieldlbledt", {56, 40, 49, 21}, "PC Field ", 42, 13, 3);
    PCfieldlbledt->SetTabOrder(1);
    // One character at most, and typed keys are limited to 0 to 3, so typing gives a page control
    // from 0 to 3; an empty field counts as 0.
    PCfieldlbledt->MaxLength = 1;
    PCfieldlbledt->OnKeyPress = [this](TObject* sender, char& key) { PCFieldKeyPress(sender, key); };

    // Placed on the form itself at top 64, so it is the one feature box the user can see. Despite
    // its caption, FeatureTable ties it to FlagDisableUasp.
    DisUASPchk = Place<TCheckBox>(*this, "DisUASPchk", {32, 64, 113, 25}, 6, "Patch FW    ");
    UASStatusedt = StatusEdit(*this, "UASStatusedt", {152, 64, 137, 27}, 7, LargeStatusFont);
}

}  // namespace qx::app
