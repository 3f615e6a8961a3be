// The graphics, controls and forms of macros, run in the macro editor on the real script host:
// what macros draw and set reaches the Qt widgets, events reach their handlers with the
// arguments they declare, and misuse ends in a clear error.
#include "macroeditortest.h"
#include "toolstestenv.h"

#include <tools/macroeditor/macrologs.h>

#include <QAbstractButton>
#include <QComboBox>
#include <QLineEdit>
#include <QListWidget>
#include <QPlainTextEdit>
#include <QScreen>
#include <QScrollArea>

using namespace ziven;
using ziventest::ButtonOf;
using ziventest::ShownForm;
using ziventest::TDuringRun;

int main(int argc, char **argv)
{
    return ziventest::RunToolTests(argc, argv);
}

namespace {

// Each test keeps its macro editor in FForm, so Debug and Output can read that editor's logs after
// the run. Assigning a newly opened editor to FForm destroys the editor from the previous run.
class ScriptFormsTest : public ziventest::MacroEditorTest
{
protected:
    // Runs the macro to its end (F9); the debugger log's lines.
    QStringList Run(const QString &macro)
    {
        // Open takes the macro as bytes, so the QString is encoded as UTF-8 first. Tests that pass
        // a literal call Open directly.
        FForm = Open(macro.toUtf8());
        Key(*FForm, Qt::Key_F9);
        // The log is read right after the key press. Run therefore suits only macros that end
        // without user input. Macros that wait in ShowModal are driven through TDuringRun instead.
        return Debug();
    }
    // Debug and Output need FForm to be set, so they are only called after Run or Open. The
    // debugger channel collects DebugMessage lines; the output channel collects the "[Error]" and
    // "[Runtime error]" lines checked in MisuseEndsInAClearError.
    QStringList Debug() const { return FForm->Logs().Lines(TMacroLogs::lgDebugger); }
    QStringList Output() const { return FForm->Logs().Lines(TMacroLogs::lgOutput); }
    // The hidden or shown top-level widget a macro named.
    static QWidget *Named(const QString &name)
    {
        // The macro sets objectName through its Name property, for example F.Name := 'Form'. The
        // first top-level widget with that name wins, and callers assert on nullptr before using
        // the result.
        for (QWidget *w : QApplication::topLevelWidgets())
            if (w->objectName() == name)
                return w;
        return nullptr;
    }

    std::unique_ptr<TFormMacroEditor> FForm;
};

} // namespace

TEST_F(ScriptFormsTest, BitmapsPicturesFontsAndColours)
{
    const QString bmp = Path(QStringLiteral("b.bmp"));
    // Reading P.Width and P.Bitmap.Height from the reloaded file proves the saved size was 20x10.
    // The font size 14 shows that assigning a TFont to Canvas.Font carries its size over. clRed
    // and clBlue print as 255 and 16711680 because TColor stores red in the low byte and blue in
    // the third byte (0x0000FF and 0xFF0000).
    const QStringList debug = Run(QStringLiteral("var B: TBitmap; P: TPicture; F: TFont;\n"
                                                 "begin\n"
                                                 "  B := TBitmap.Create;\n"
                                                 "  B.Width := 20; B.Height := 10;\n"
                                                 "  B.Canvas.Brush.Color := clRed;\n"
                                                 "  B.Canvas.FillRect(0, 0, 20, 10);\n"
                                                 "  B.Canvas.Pen.Color := clBlue;\n"
                                                 "  B.Canvas.MoveTo(0, 9); B.Canvas.LineTo(20, 9);\n"
                                                 "  B.Canvas.Brush.Style := bsClear; B.Canvas.Pen.Color := clLime;\n"
                                                 "  B.Canvas.Rectangle(10, 0, 20, 6);\n"
                                                 "  B.SaveToFile('%1');\n"
                                                 "  P := TPicture.Create;\n"
                                                 "  P.LoadFromFile('%1');\n"
                                                 "  DebugMessage(IntToStr(P.Width) + 'x' + IntToStr(P.Bitmap.Height));\n"
                                                 "  F := TFont.Create; F.Size := 14; F.Style := [fsBold, fsItalic];\n"
                                                 "  if (fsBold in F.Style) and not (fsUnderline in F.Style) then DebugMessage('fett');\n"
                                                 "  B.Canvas.Font := F;\n"
                                                 "  DebugMessage(IntToStr(B.Canvas.Font.Size));\n"
                                                 "  if B.Canvas.TextWidth('Hallo') > B.Canvas.TextWidth('H') then DebugMessage('breiter');\n"
                                                 "  DebugMessage(IntToStr(clRed) + ' ' + IntToStr(clBlue));\n"
                                                 "  B.Free; P.Free; F.Free;\n"
                                                 "end.")
                                      .arg(bmp));
    EXPECT_EQ(debug, (QStringList{QStringLiteral("20x10"), QStringLiteral("fett"), QStringLiteral("14"), QStringLiteral("breiter"),
                                  QStringLiteral("255 16711680")}))
        << Output().join(u'|').toStdString();
    const QImage image(bmp);
    // Stops the test here, so pixelColor never reads outside a wrongly sized image.
    ASSERT_EQ(image.size(), QSize(20, 10));
    // (5,5) lies inside the red fill, above the blue line at y 9 and left of the rectangle
    // spanning x 10 to 20.
    EXPECT_EQ(image.pixelColor(5, 5), QColor(Qt::red));
    EXPECT_EQ(image.pixelColor(5, 9), QColor(Qt::blue));
    EXPECT_EQ(image.pixelColor(10, 2), QColor(Qt::green)); // the rectangle's edge
    EXPECT_EQ(image.pixelColor(15, 2), QColor(Qt::red));   // clear brush: inside untouched
}

TEST_F(ScriptFormsTest, ControlsTakeTheirPropertiesAndLayout)
{
    // Expected values traced through the macro: two Adds, then Lines[1] := 'drei', give "2:drei".
    // Setting Text to a,b,c, then Delete(0) and Insert(0,'x'), leaves x,b,c, and IndexOf('C')
    // finds index 2. Setting R2 unchecks R1 in the same group box. Position 80 is clamped to Max
    // 50. E is 100 wide with akRight, so widening the form from 400 to 500 makes it 200. The alTop
    // panel spans the full 500.
    const QStringList debug = Run(QStringLiteral(
        "var F: TForm; M: TMemo; LB: TListBox; CB: TComboBox; G: TGroupBox; R1, R2: TRadioButton;\n"
        "  SB: TScrollBar; SX: TScrollBox; P: TPanel; E, E2: TEdit; L: TLabel;\n"
        "begin\n"
        "  F := TForm.Create(nil); F.Name := 'Form'; F.Width := 400; F.Height := 300;\n"
        "  F.Position := poScreenCenter; F.BorderStyle := bsDialog; F.Color := clRed;\n"
        "  P := TPanel.Create(F); P.Parent := F; P.Align := alTop; P.Height := 30; P.Name := 'Panel';\n"
        "  M := TMemo.Create(F); M.Parent := F; M.Name := 'Memo'; M.Top := 40;\n"
        "  M.Lines.Add('eins'); M.Lines.Add('zwei'); M.Lines[1] := 'drei';\n"
        "  DebugMessage(IntToStr(M.Lines.Count) + ':' + M.Lines[1]);\n"
        "  M.Lines.Text := 'a'#13#10'b'#13#10'c';\n"
        "  M.Lines.Delete(0); M.Lines.Insert(0, 'x');\n"
        "  DebugMessage(IntToStr(M.Lines.Count) + ':' + IntToStr(M.Lines.IndexOf('C')));\n"
        "  LB := TListBox.Create(F); LB.Parent := F; LB.Items.Add('rot'); LB.Items.Add('gelb'); LB.ItemIndex := 1;\n"
        "  DebugMessage(LB.Items[LB.ItemIndex]);\n"
        "  CB := TComboBox.Create(F); CB.Parent := F; CB.Style := csDropDownList;\n"
        "  CB.Items.Text := 'A'#13#10'B'; CB.ItemIndex := 1; DebugMessage(CB.Text);\n"
        "  G := TGroupBox.Create(F); G.Parent := F; G.Caption := 'Gruppe'; G.SetBounds(10, 100, 200, 100);\n"
        "  R1 := TRadioButton.Create(F); R1.Parent := G; R1.Top := 20;\n"
        "  R2 := TRadioButton.Create(F); R2.Parent := G; R2.Top := 50;\n"
        "  R1.Checked := True; R2.Checked := True; if not R1.Checked then DebugMessage('exklusiv');\n"
        "  SB := TScrollBar.Create(F); SB.Parent := F; SB.Max := 50; SB.Position := 80;\n"
        "  DebugMessage(IntToStr(SB.Position));\n"
        "  SX := TScrollBox.Create(F); SX.Parent := F; SX.SetBounds(220, 100, 100, 80); SX.Name := 'Box';\n"
        "  L := TLabel.Create(F); L.Parent := SX; L.Top := 300; L.Caption := 'weit unten';\n"
        "  if L.Parent = SX then DebugMessage('in der Box');\n"
        "  E := TEdit.Create(F); E.Parent := F; E.Name := 'E1'; E.SetBounds(10, 250, 100, 20);\n"
        "  E.Anchors := [akLeft, akTop, akRight];\n"
        "  E.Font.Size := 20; E.Font.Color := clBlue; DebugMessage(IntToStr(E.Font.Size));\n"
        "  E2 := TEdit.Create(F); E2.Parent := F; E2.TabOrder := 0; DebugMessage(IntToStr(E2.TabOrder));\n"
        "  F.Width := 500;\n"
        "  DebugMessage(IntToStr(E.Width) + ' ' + IntToStr(P.Width) + ' ' + IntToStr(F.Color));\n"
        "  F.Show;\n"
        "end."));
    EXPECT_EQ(debug, (QStringList{QStringLiteral("2:drei"), QStringLiteral("3:2"), QStringLiteral("gelb"), QStringLiteral("B"),
                                  QStringLiteral("exklusiv"), QStringLiteral("50"), QStringLiteral("in der Box"), QStringLiteral("20"),
                                  QStringLiteral("0"), QStringLiteral("200 500 255")}))
        << Output().join(u'|').toStdString();

    // The widgets stay (hidden) until the next run frees them.
    QWidget *form = Named(QStringLiteral("Form"));
    ASSERT_NE(form, nullptr);
    // The run's end hides the form, but the widget still exists, so its properties remain
    // readable.
    EXPECT_TRUE(form->isHidden()); // closed at the run's end
    EXPECT_EQ(form->palette().color(QPalette::Window), QColor(Qt::red));
    // bsDialog fixes the size, so the minimum and maximum sizes match.
    EXPECT_EQ(form->minimumSize(), form->maximumSize()); // bsDialog: fixed size
    // poScreenCenter places the form within 4 pixels of the screen's centre, allowing for rounding
    // and window frames.
    EXPECT_LE((form->geometry().center() - form->screen()->availableGeometry().center()).manhattanLength(), 4);
    EXPECT_EQ(form->findChild<QWidget *>(QStringLiteral("Panel"))->geometry(), QRect(0, 0, 500, 30));
    // The memo's lines are joined with \n, so x, b, c read "x\nb\nc".
    EXPECT_EQ(form->findChild<QPlainTextEdit *>(QStringLiteral("Memo"))->toPlainText(), QStringLiteral("x\nb\nc"));
    auto *edit = form->findChild<QLineEdit *>(QStringLiteral("E1"));
    EXPECT_EQ(edit->font().pointSize(), 20);
    EXPECT_EQ(edit->palette().color(QPalette::Text), QColor(Qt::blue));
    // The label at Top 300 must grow the scroll box's content beyond its own 80 pixel height.
    EXPECT_GE(form->findChild<QScrollArea *>(QStringLiteral("Box"))->widget()->height(), 300);
}

TEST_F(ScriptFormsTest, EventsReachTheirHandlers)
{
    // Sperre starts True, so Frage refuses the first close query and clears the flag; the second
    // query then lets the form close. The button's ModalResult mrOk is what ShowModal returns,
    // printed as "result 1".
    FForm = Open("var F: TForm; E: TEdit; LB: TListBox; B: TButton; R: Integer; Sperre: Boolean;\n"
                 "procedure Geaendert(Sender: TObject); begin DebugMessage('change ' + E.Text); end;\n"
                 "procedure Taste(Sender: TObject; var Key: Word; Shift: TShiftState);\n"
                 "begin\n"
                 "  if (Key = VK_F2) and (ssCtrl in Shift) then begin DebugMessage('ctrl+f2 ' + Sender.ClassName); Key := 0; end;\n"
                 "end;\n"
                 "procedure Zeichen(Sender: TObject; var Key: Char);\n"
                 "begin\n"
                 "  if Key = 'x' then Key := #0;\n"
                 "  if Key = 'a' then Key := 'b';\n"
                 "end;\n"
                 "procedure Gezeigt(Sender: TObject); begin DebugMessage('show'); end;\n"
                 "procedure Frage(Sender: TObject; var CanClose: Boolean);\n"
                 "begin CanClose := not Sperre; Sperre := False; DebugMessage('query'); end;\n"
                 "procedure Zu(Sender: TObject; var Action: TCloseAction); begin DebugMessage('close'); end;\n"
                 "procedure Maus(Sender: TObject; Button: TMouseButton; Shift: TShiftState; X, Y: Integer);\n"
                 "begin if (Button = mbRight) and (ssShift in Shift) then DebugMessage('rechts ' + IntToStr(X)); end;\n"
                 "procedure Wahl(Sender: TObject); begin DebugMessage('wahl ' + IntToStr(LB.ItemIndex)); end;\n"
                 "procedure Rein(Sender: TObject); begin DebugMessage('enter'); end;\n"
                 "begin\n"
                 "  Sperre := True;\n"
                 "  F := TForm.Create(nil); F.KeyPreview := True; F.OnKeyDown := Taste; F.OnShow := Gezeigt;\n"
                 "  F.OnCloseQuery := Frage; F.OnClose := Zu;\n"
                 "  E := TEdit.Create(F); E.Parent := F; E.OnChange := Geaendert; E.OnKeyPress := Zeichen; E.OnEnter := Rein;\n"
                 "  LB := TListBox.Create(F); LB.Parent := F; LB.Top := 40; LB.Items.Add('a'); LB.Items.Add('b');\n"
                 "  LB.OnClick := Wahl; LB.OnMouseDown := Maus;\n"
                 "  B := TButton.Create(F); B.Parent := F; B.Top := 200; B.Caption := 'OK'; B.ModalResult := mrOk;\n"
                 "  E.Text := 'vorher';\n"
                 "  R := F.ShowModal;\n"
                 "  DebugMessage('result ' + IntToStr(R));\n"
                 "end.");
    // Each step pairs a condition with an action. The first waits for the modal form to appear;
    // the second waits until the first close query has been logged.
    TDuringRun during;
    during.Steps.push_back({[] { return ShownForm() != nullptr; }, [] {
                                QDialog *shown = ShownForm();
                                shown->activateWindow();
                                // The form must be active, or the simulated keys would not reach
                                // the focused edit.
                                EXPECT_TRUE(QTest::qWaitForWindowActive(shown));
                                auto *edit = shown->findChild<QLineEdit *>();
                                edit->setFocus();
                                // Zeichen drops 'x' by setting Key to #0 and turns 'a' into 'b'.
                                // The text thus changes only once, to "vorherb".
                                QTest::keyClicks(edit, QStringLiteral("xa"));
                                // KeyPreview lets the form's OnKeyDown see the key first, so
                                // Sender is the form and the log reads "ctrl+f2 TForm".
                                QTest::keyClick(edit, Qt::Key_F2, Qt::ControlModifier);
                                auto *list = shown->findChild<QListWidget *>();
                                // Shift with the right button at x 5 logs "rechts 5". The click
                                // also selects row 0, which raises OnClick as "wahl 0".
                                QTest::mouseClick(list->viewport(), Qt::RightButton, Qt::ShiftModifier, QPoint(5, 5));
                                list->setCurrentRow(1);
                                // Sperre is still True here, so this click only produces the first
                                // "query".
                                QTest::mouseClick(ButtonOf(shown, QStringLiteral("OK")), Qt::LeftButton); // refused
                            }});
    // Waiting for "query" guarantees that the refused close has already run before OK is clicked
    // again.
    during.Steps.push_back({[&] { return Debug().contains(QStringLiteral("query")); }, [&] {
                                QDialog *shown = ShownForm();
                                ASSERT_NE(shown, nullptr);
                                QTest::mouseClick(ButtonOf(shown, QStringLiteral("OK")), Qt::LeftButton);
                            }});
    EXPECT_TRUE(during.Run([&] { FForm->xctExecute->trigger(); }));
    QStringList debug = Debug();
    // OnEnter may fire more than once as focus moves between widgets. Only its presence is
    // required, and it is removed before the order of the other lines is checked.
    EXPECT_GE(debug.removeAll(QStringLiteral("enter")), 1);
    // "change vorher" comes before "show" because E.Text is set before ShowModal.
    EXPECT_EQ(debug, (QStringList{QStringLiteral("change vorher"), QStringLiteral("show"), QStringLiteral("change vorherb"),
                                  QStringLiteral("ctrl+f2 TForm"), QStringLiteral("rechts 5"),
                                  QStringLiteral("wahl 0") /* the right click selects */, QStringLiteral("wahl 1"),
                                  QStringLiteral("query"), QStringLiteral("query"), QStringLiteral("close"), QStringLiteral("result 1")}))
        << debug.join(u'|').toStdString() << " / " << Output().join(u'|').toStdString();
    EXPECT_EQ(ShownForm(), nullptr);
}

TEST_F(ScriptFormsTest, OnPaintDrawsOnTheFormsCanvas)
{
    FForm = Open("var F: TForm; B: TButton; Gemalt: Integer;\n"
                 "procedure Malen(Sender: TObject);\n"
                 "begin\n"
                 "  F.Canvas.Brush.Color := clRed; F.Canvas.FillRect(10, 10, 50, 50);\n"
                 "  Gemalt := Gemalt + 1;\n"
                 "end;\n"
                 "begin\n"
                 "  F := TForm.Create(nil); F.OnPaint := Malen;\n"
                 "  B := TButton.Create(F); B.Parent := F; B.Top := 200; B.Caption := 'OK'; B.ModalResult := mrOk;\n"
                 "  F.ShowModal;\n"
                 "  if Gemalt > 0 then DebugMessage('gemalt');\n"
                 "end.");
    // The sampled point (20,20) lies inside FillRect(10,10,50,50). painted keeps the last sample,
    // so the check after the run shows whether red was ever seen.
    QColor painted;
    int polls = 0;
    TDuringRun during;
    // OnPaint runs soon after the first paint; the form closes after a while in any case.
    during.Steps.push_back({[&] {
                                QDialog *shown = ShownForm();
                                if (!shown)
                                    return false;
                                painted = shown->grab().toImage().pixelColor(20, 20);
                                // After 400 polls the condition gives up and clicks OK anyway. The
                                // run still ends, and the EXPECT on painted then reports the
                                // failure.
                                return painted == QColor(Qt::red) || ++polls > 400;
                            },
                            [&] { QTest::mouseClick(ButtonOf(ShownForm(), QStringLiteral("OK")), Qt::LeftButton); }});
    EXPECT_TRUE(during.Run([&] { FForm->xctExecute->trigger(); }));
    EXPECT_EQ(painted, QColor(Qt::red));
    // The Gemalt counter shows OnPaint ran; the single "gemalt" line comes after ShowModal
    // returns.
    EXPECT_EQ(Debug(), QStringList{QStringLiteral("gemalt")}) << Output().join(u'|').toStdString();
}

TEST_F(ScriptFormsTest, MisuseEndsInAClearError)
{
    // Error is the expected start of an output line. "[Error]" marks a compile-time rejection and
    // "[Runtime error]" a failure during execution. Both include the macro line of the offending
    // statement, for example "(4:" for the fourth line.
    struct TCase
    {
        const char *Name;
        QString Body;
        const char *Error;
    };
    const std::vector<TCase> cases = {
        {"a handler of the wrong signature",
         QStringLiteral("var F: TForm; E: TEdit;\nprocedure K(Sender: TObject); begin end;\n"
                        "begin F := TForm.Create(nil); E := TEdit.Create(F);\n  E.OnKeyPress := K;\nend."),
         "[Error] (4:"},
        {"the lines of a freed memo",
         QStringLiteral("var F: TForm; M: TMemo; L: TControlStrings;\nbegin\n  F := TForm.Create(nil); M := TMemo.Create(F);\n"
                        "  L := M.Lines; M.Free;\n  L.Add('x');\nend."),
         "[Runtime error] (5:"},
        {"a control freed with its form",
         QStringLiteral("var F: TForm; E: TEdit;\nbegin\n  F := TForm.Create(nil); E := TEdit.Create(F); E.Parent := F;\n"
                        "  F.Free;\n  E.Text := 'x';\nend."),
         "[Runtime error] (5:"},
        {"a bitmap too large", QStringLiteral("var B: TBitmap;\nbegin\n  B := TBitmap.Create;\n  B.SetSize(100000, 100000);\nend."),
         "[Runtime error] (4:"},
        {"a picture that is missing",
         QStringLiteral("var P: TPicture;\nbegin\n  P := TPicture.Create;\n  P.LoadFromFile('%1');\nend.").arg(Path(QStringLiteral("fehlt.png"))),
         "[Runtime error] (4:"},
    };
    // Run opens a new editor for each case, so earlier cases leave no output behind.
    for (const TCase &c : cases) {
        SCOPED_TRACE(c.Name);
        Run(c.Body);
        const QStringList output = Output();
        // Any output line with the prefix is enough, because an error may be followed by further
        // lines.
        EXPECT_TRUE(std::any_of(output.cbegin(), output.cend(), [&](const QString &l) { return l.startsWith(QLatin1String(c.Error)); }))
            << output.join(u'|').toStdString();
    }
}

// The editor takes Esc while a macro's form waits in ShowModal: the run stops, the form closes,
// then the editor.
TEST_F(ScriptFormsTest, EscInTheEditorWhileAFormWaitsStopsTheRun)
{
    // The button has no ModalResult, so the form cannot close through it; only Esc in the editor
    // ends the wait.
    FForm = Open("var F: TForm; B: TButton;\nbegin\n  F := TForm.Create(nil);\n"
                 "  B := TButton.Create(F); B.Parent := F; B.Caption := 'OK';\n  F.ShowModal;\n  DebugMessage('weiter');\nend.");
    TDuringRun during;
    during.Steps.push_back({[] { return ShownForm() != nullptr; }, [&] {
                                // Esc goes to the editor window, not to the macro's form, so the
                                // editor must be active first.
                                FForm->activateWindow();
                                EXPECT_TRUE(QTest::qWaitForWindowActive(FForm.get()));
                                Key(*FForm, Qt::Key_Escape);
                            }});
    EXPECT_TRUE(during.Run([&] { FForm->xctExecute->trigger(); }));
    EXPECT_FALSE(FForm->ScriptEngine().Executing());
    EXPECT_EQ(ShownForm(), nullptr);
    // The run stops inside ShowModal, so 'weiter' is never logged.
    EXPECT_TRUE(Debug().isEmpty());
    // Polls because the editor may hide only after during.Run has returned.
    EXPECT_TRUE(QTest::qWaitFor([&] { return !FForm->isVisible(); }));
}
