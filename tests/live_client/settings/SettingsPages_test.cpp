// The settings sheet and its pages as the operator uses them: the camera dialog's checks, the
// page assignment list, the disk page and the tree of pages.

#include <gtest/gtest.h>

#include <QComboBox>
#include <QApplication>
#include <QHeaderView>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QMenu>
#include <QPushButton>
#include <QTest>
#include <QTreeWidget>
#include <thread>

#include "live_client/core/KorvelGlobals.h"
#include "live_client/settings/CCameraSetDlg.h"
#include "live_client/settings/CPageDiskManagement.h"
#include "live_client/settings/CPageSet.h"
#include "live_client/settings/CPropPageFrameDefault.h"
#include "live_client/settings/CPropertyPage.h"
#include "live_client/settings/CTreePropSheet.h"
#include "live_client/settings/KorvelSettings.h"
#include "live_client/skin/CFlatCheck.h"
#include "platform/MessageBox.h"
#include "platform/TimeText.h"
#include "platform/Sync.h"
#include "tests/live_client/settings/SettingsTestSupport.h"

namespace {

using settings_test::SettingsTest;
using settings_test::WhenModal;

void Type(QWidget* dialog, const char* field, const QString& text) {
  auto* edit = dialog->findChild<QLineEdit*>(QString::fromLatin1(field));
  ASSERT_NE(edit, nullptr) << field;
  edit->selectAll();
  QTest::keyClicks(edit, text);
}

void ClickOk(QWidget* dialog) {
  auto* ok = dialog->findChild<QPushButton*>(QStringLiteral("IDOK"));
  ASSERT_NE(ok, nullptr);
  QTest::mouseClick(ok, Qt::LeftButton);
}

class CameraDialogTest : public SettingsTest {
 protected:
  // Opens the dialog for window `w` of page `p` and fills in a camera.
  std::unique_ptr<CCameraSetDlg> Open(int p, int w, const QString& port, const QString& channel) {
    auto dialog = std::make_unique<CCameraSetDlg>(skin_, g_PageInfo, p, w, nullptr);
    dialog->show();
    Type(dialog.get(), "EDIT_CAMDESC", QStringLiteral("Gate"));
    Type(dialog.get(), "EDIT_ADDR", QStringLiteral("10.0.0.5"));
    Type(dialog.get(), "EDIT_PORT", port);
    Type(dialog.get(), "EDIT_CHANNEL", channel);
    return dialog;
  }
  std::string Text(const char* key) const { return skin_.Text(key); }
};

TEST_F(CameraDialogTest, ARefusedValueKeepsTheEditorOpenWithWhatWasTypedAndNamesTheField) {
  CCameraInfo& slot = g_PageInfo[0].camera[0];
  auto dialog = Open(0, 0, QStringLiteral("10000"), QStringLiteral("99"));
  Type(dialog.get(), "EDIT_SVRDESC", QStringLiteral("North DVR"));
  Type(dialog.get(), "EDIT_PASSWORD", QStringLiteral("secret"));
  auto* port = dialog->findChild<QLineEdit*>("EDIT_PORT");
  auto* port2 = dialog->findChild<QLineEdit*>("EDIT_PORT2");
  auto* channel = dialog->findChild<QLineEdit*>("EDIT_CHANNEL");
  const auto expectKept = [&] {
    EXPECT_TRUE(dialog->isVisible());
    EXPECT_FALSE(dialog->Stored());
    EXPECT_EQ(dialog->findChild<QLineEdit*>("EDIT_CAMDESC")->text(), "Gate");
    EXPECT_EQ(dialog->findChild<QLineEdit*>("EDIT_SVRDESC")->text(), "North DVR");
    EXPECT_EQ(dialog->findChild<QLineEdit*>("EDIT_ADDR")->text(), "10.0.0.5");
    EXPECT_EQ(dialog->findChild<QLineEdit*>("EDIT_PASSWORD")->text(), "secret");
    EXPECT_EQ(slot.strAddr, "") << "nothing is stored before every check passes";
  };

  // Port and channel are both wrong: the port comes first, named, focused and selected.
  ClickOk(dialog.get());
  EXPECT_EQ(Shown(), std::vector<std::string>{"Port: " + Text("IDS_INVALID_PORT")});
  expectKept();
  EXPECT_EQ(dialog->focusWidget(), port);
  EXPECT_EQ(port->selectedText(), "10000");

  platform::ResetMessageBoxes();
  Type(dialog.get(), "EDIT_PORT", QStringLiteral("8000"));
  Type(dialog.get(), "EDIT_PORT2", QStringLiteral("-1"));
  ClickOk(dialog.get());
  EXPECT_EQ(Shown(), std::vector<std::string>{"Second port: " + Text("IDS_INVALID_PORT")});
  EXPECT_EQ(dialog->focusWidget(), port2);

  platform::ResetMessageBoxes();
  Type(dialog.get(), "EDIT_PORT2", QStringLiteral("9008"));
  ClickOk(dialog.get());
  EXPECT_EQ(Shown(), std::vector<std::string>{"Channel: " + Text("IDS_INVALID_CHANNEL")});
  expectKept();
  EXPECT_EQ(dialog->focusWidget(), channel);
  EXPECT_EQ(channel->text(), "99");

  // Text that is no number names its field too.
  platform::ResetMessageBoxes();
  Type(dialog.get(), "EDIT_CHANNEL", QStringLiteral("1x"));
  ClickOk(dialog.get());
  EXPECT_EQ(Shown(), std::vector<std::string>{"Channel: Please enter an integer."});
  EXPECT_EQ(dialog->focusWidget(), channel);

  // Corrected, everything typed before is stored.
  platform::ResetMessageBoxes();
  Type(dialog.get(), "EDIT_CHANNEL", QStringLiteral("24"));
  ClickOk(dialog.get());
  EXPECT_TRUE(Shown().empty());
  EXPECT_TRUE(dialog->Stored());
  EXPECT_FALSE(dialog->isVisible());
  EXPECT_EQ(slot.strSvrDesc, "North DVR");
  EXPECT_EQ(slot.strPassword, "secret");
  EXPECT_EQ(slot.nChannel, 24);

  // The Chinese texts name the field with their own words.
  ASSERT_TRUE(skin_.LoadLanguage("Chinese"));
  platform::ResetMessageBoxes();
  CCameraSetDlg chinese(skin_, g_PageInfo, 0, 1, nullptr);
  chinese.show();
  Type(&chinese, "EDIT_CHANNEL", QStringLiteral("99"));
  ClickOk(&chinese);
  EXPECT_EQ(Shown(), std::vector<std::string>{Text("STC_CHANNEL") + platform::Utf8ToGbk("：") +
                                              Text("IDS_INVALID_CHANNEL")});
  EXPECT_TRUE(chinese.isVisible());
}

TEST_F(CameraDialogTest, ACameraInUseSaysSoWhenTheEditorOpens) {
  CCameraInfo& slot = g_PageInfo[0].camera[0];
  slot.strAddr = "10.0.0.5";
  slot.bTried = 1;
  auto dialog = std::make_unique<CCameraSetDlg>(skin_, g_PageInfo, 0, 0, nullptr);
  dialog->show();
  auto* note = dialog->findChild<QLabel*>("NOTE_INCONNECT");
  ASSERT_NE(note, nullptr);
  EXPECT_TRUE(note->isVisible());
  EXPECT_TRUE(note->text().startsWith(English("IDS_CAMERA_INUSE_NOTE")));
  EXPECT_TRUE(note->text().contains(English("IDS_CAMERA_INUSE_HOWTO")));
  EXPECT_TRUE(dialog->IsReadOnly());
  for (QLineEdit* field : dialog->findChildren<QLineEdit*>()) EXPECT_TRUE(field->isReadOnly()) << field->objectName().toStdString();
  EXPECT_FALSE(dialog->findChild<QComboBox*>("COMBO_DEVTYPE")->isEnabled());
  EXPECT_EQ(dialog->findChild<QLineEdit*>("EDIT_ADDR")->text(), "10.0.0.5");
  // OK only closes: no message after the fact, nothing stored.
  ClickOk(dialog.get());
  EXPECT_TRUE(Shown().empty());
  EXPECT_FALSE(dialog->isVisible());
  EXPECT_FALSE(dialog->Stored());

  // A slot that is free shows no note.
  slot.bTried = 0;
  dialog = std::make_unique<CCameraSetDlg>(skin_, g_PageInfo, 0, 0, nullptr);
  dialog->show();
  EXPECT_FALSE(dialog->findChild<QLabel*>("NOTE_INCONNECT")->isVisible());
  EXPECT_FALSE(dialog->IsReadOnly());

  // Taken by a connect while the editor is open: refused at OK, and what was typed stays.
  Type(dialog.get(), "EDIT_CAMDESC", QStringLiteral("Gate"));
  platform::Event held(platform::EventReset::Manual, false), release(platform::EventReset::Manual, false);
  std::thread worker([&] {
    slot.lock.Enter();
    held.Set();
    platform::WaitForOne(&release, 5000);
    slot.lock.Leave();
  });
  platform::WaitForOne(&held, 5000);
  ClickOk(dialog.get());
  release.Set();
  worker.join();
  EXPECT_EQ(Shown(), std::vector<std::string>{Text("IDS_CANTCHANGE_INCONNECT")});
  EXPECT_TRUE(dialog->isVisible());
  EXPECT_TRUE(dialog->IsReadOnly());
  EXPECT_EQ(dialog->findChild<QLineEdit*>("EDIT_CAMDESC")->text(), "Gate");
  EXPECT_EQ(slot.strCamDesc, "");

  // A connect holding the slot as the editor opens makes it read-only as well.
  platform::ResetMessageBoxes();
  held.Reset();
  release.Reset();
  std::thread connecting([&] {
    slot.lock.Enter();
    held.Set();
    platform::WaitForOne(&release, 5000);
    slot.lock.Leave();
  });
  platform::WaitForOne(&held, 5000);
  CCameraSetDlg busy(skin_, g_PageInfo, 0, 0, nullptr);
  release.Set();
  connecting.join();
  EXPECT_TRUE(busy.IsReadOnly());
}

TEST_F(CameraDialogTest, OneAddressPortAndChannelPerSlot) {
  CCameraInfo& other = g_PageInfo[3].camera[7];
  other.strAddr = "10.0.0.5";
  other.nPort = 8000;
  other.nChannel = 2;

  auto dialog = Open(0, 0, QStringLiteral("8000"), QStringLiteral("2"));
  ClickOk(dialog.get());
  EXPECT_EQ(Shown(), std::vector<std::string>{Text("IDS_CAMERA_EXIST")});
  EXPECT_TRUE(dialog->isVisible());
  EXPECT_EQ(g_PageInfo[0].camera[0].strAddr, "");

  // Another channel of the same recorder is fine.
  platform::ResetMessageBoxes();
  Type(dialog.get(), "EDIT_CHANNEL", QStringLiteral("3"));
  Type(dialog.get(), "EDIT_USER", QStringLiteral("admin"));
  ClickOk(dialog.get());
  EXPECT_TRUE(Shown().empty());
  EXPECT_FALSE(dialog->isVisible());
  EXPECT_TRUE(dialog->Stored());
  const CCameraInfo& slot = g_PageInfo[0].camera[0];
  EXPECT_EQ(slot.strAddr, "10.0.0.5");
  EXPECT_EQ(slot.strCamDesc, "Gate");
  EXPECT_EQ(slot.strUser, "admin");
  EXPECT_EQ(slot.nPort, 8000);
  EXPECT_EQ(slot.nChannel, 3);

  // Editing a slot again with its own values is no duplicate of itself.
  dialog = std::make_unique<CCameraSetDlg>(skin_, g_PageInfo, 0, 0, nullptr);
  dialog->show();
  ClickOk(dialog.get());
  EXPECT_TRUE(dialog->Stored());
}

TEST_F(CameraDialogTest, DeviceTypeSetsItsDefaultPort) {
  g_PageInfo[2].camera[9].nKind = 1;
  g_PageInfo[2].camera[9].nPort = 1234;
  auto dialog = std::make_unique<CCameraSetDlg>(skin_, g_PageInfo, 2, 9, nullptr);
  dialog->show();
  auto* port = dialog->findChild<QLineEdit*>("EDIT_PORT");
  auto* type = dialog->findChild<QComboBox*>("COMBO_DEVTYPE");
  EXPECT_EQ(port->text(), "1234");  // the stored port is shown as it is
  EXPECT_EQ(type->currentText(), "CEDAR");
  Type(dialog.get(), "EDIT_PORT", QStringLiteral("5555"));
  type->setCurrentIndex(2);
  EXPECT_EQ(port->text(), "8630");
  type->setCurrentIndex(3);
  EXPECT_EQ(port->text(), "8000");
  type->setCurrentIndex(0);
  ClickOk(dialog.get());
  EXPECT_EQ(g_PageInfo[2].camera[9].nKind, 0);
  EXPECT_EQ(g_PageInfo[2].camera[9].nPort, 8670);
  EXPECT_EQ(dialog->windowTitle(), English("IDS_CAMERASETDLG_CAPTION"));
}

TEST_F(CameraDialogTest, NetworkCameraTakesAPastedAddressApartIntoItsFields) {
  auto dialog = std::make_unique<CCameraSetDlg>(skin_, g_PageInfo, 1, 3, nullptr);
  dialog->show();
  auto* type = dialog->findChild<QComboBox*>("COMBO_DEVTYPE");
  ASSERT_EQ(type->count(), 5);
  EXPECT_EQ(type->itemText(4), "RTSP/ONVIF");
  type->setCurrentIndex(4);
  EXPECT_EQ(dialog->findChild<QLineEdit*>("EDIT_PORT")->text(), "554");
  // No services port until one is named: a recorder's 9008 would be asked for services.
  EXPECT_EQ(dialog->findChild<QLineEdit*>("EDIT_PORT2")->text(), "0");
  type->setCurrentIndex(0);
  Type(dialog.get(), "EDIT_PORT2", QStringLiteral("9008"));

  Type(dialog.get(), "EDIT_ADDR", QStringLiteral("rtsp://op:p%40ss@cam.example:8554/Streaming/101"));
  emit dialog->findChild<QLineEdit*>("EDIT_ADDR")->editingFinished();
  EXPECT_EQ(type->currentIndex(), 4);
  EXPECT_EQ(dialog->findChild<QLineEdit*>("EDIT_ADDR")->text(), "cam.example/Streaming/101");
  EXPECT_EQ(dialog->findChild<QLineEdit*>("EDIT_PORT")->text(), "8554") << "the pasted port stays";
  EXPECT_EQ(dialog->findChild<QLineEdit*>("EDIT_USER")->text(), "op");
  EXPECT_EQ(dialog->findChild<QLineEdit*>("EDIT_PASSWORD")->text(), "p@ss");
  Type(dialog.get(), "EDIT_CHANNEL", QStringLiteral("0"));
  ClickOk(dialog.get());
  const CCameraInfo& slot = g_PageInfo[1].camera[3];
  EXPECT_EQ(slot.nKind, kKindCamera);
  EXPECT_EQ(slot.strAddr, "cam.example/Streaming/101");
  EXPECT_EQ(slot.nPort, 8554);
  EXPECT_EQ(slot.nPort2, 0) << "a pasted RTSP address names no services port";
  EXPECT_EQ(slot.strPassword, "p@ss");

  // Text that is no rtsp:// address stays as typed.
  dialog = std::make_unique<CCameraSetDlg>(skin_, g_PageInfo, 1, 4, nullptr);
  dialog->show();
  Type(dialog.get(), "EDIT_ADDR", QStringLiteral("cam.example/stream1"));
  emit dialog->findChild<QLineEdit*>("EDIT_ADDR")->editingFinished();
  EXPECT_EQ(dialog->findChild<QLineEdit*>("EDIT_ADDR")->text(), "cam.example/stream1");
}

// --- Page assignment page -----------------------------------------------------------------

TEST_F(SettingsTest, PageButtonsChooseThePageAndADoubleClickEditsAWindow) {
  g_PageInfo[2].camera[5].strCamDesc = "Yard";
  g_PageInfo[2].camera[5].strAddr = "10.0.0.9";
  CPageSet page(skin_, g_PageInfo, nullptr);
  ASSERT_TRUE(page.InitPage());
  page.resize(640, 420);
  page.show();
  ASSERT_TRUE(QTest::qWaitForWindowExposed(&page));
  EXPECT_EQ(page.Caption(), English("IDS_PAGESETDLG_CAPTION"));
  QTreeWidget* list = page.List();
  ASSERT_EQ(list->topLevelItemCount(), 25);
  EXPECT_EQ(list->headerItem()->text(0), English("IDS_DISP_WND"));
  EXPECT_EQ(list->headerItem()->text(5), English("IDS_SVR_PORT"));
  EXPECT_EQ(list->header()->sectionSize(5), 80);
  EXPECT_EQ(list->topLevelItem(5)->text(1), "");

  auto* button = page.findChild<CFlatCheck*>("PAGECHECK_1182");
  QTest::mouseClick(button, Qt::LeftButton);
  EXPECT_EQ(page.SelectedPage(), 2);
  EXPECT_TRUE(button->GetCheck());
  EXPECT_FALSE(page.findChild<CFlatCheck*>("PAGECHECK_1180")->GetCheck());
  EXPECT_EQ(list->topLevelItem(5)->text(0), "6");
  EXPECT_EQ(list->topLevelItem(5)->text(1), "Yard");
  EXPECT_EQ(list->topLevelItem(5)->text(3), "10.0.0.9");
  EXPECT_EQ(list->topLevelItem(5)->text(5), "8000");

  // Double click on one row: the camera dialog for that window; OK refills the list.
  list->clearSelection();
  list->topLevelItem(5)->setSelected(true);
  WhenModal("CCameraSetDlg", [](QWidget* dialog) {
    Type(dialog, "EDIT_ADDR", QStringLiteral("10.0.0.10"));
    ClickOk(dialog);
  });
  const QRect row = list->visualItemRect(list->topLevelItem(5));
  QTest::mouseClick(list->viewport(), Qt::LeftButton, {}, row.center());
  QTest::mouseDClick(list->viewport(), Qt::LeftButton, {}, row.center());
  EXPECT_EQ(g_PageInfo[2].nEditWnd, 5);
  EXPECT_EQ(g_PageInfo[2].camera[5].strAddr, "10.0.0.10");
  EXPECT_EQ(list->topLevelItem(5)->text(3), "10.0.0.10");

  // With two rows selected neither a double click nor a right click does anything.
  list->topLevelItem(6)->setSelected(true);
  emit list->itemDoubleClicked(list->topLevelItem(6), 0);
  emit list->customContextMenuRequested(row.center());
  EXPECT_FALSE(page.ContextMenu()->isVisible());
  list->clearSelection();
  list->topLevelItem(7)->setSelected(true);
  emit list->customContextMenuRequested(row.center());
  EXPECT_EQ(g_PageInfo[2].nEditWnd, 7);
  EXPECT_TRUE(page.ContextMenu()->isVisible());
  page.ContextMenu()->hide();

  // Without a language the page cannot label itself and says so.
  CKorvelSkin bare;
  CPageSet unlabelled(bare, g_PageInfo, nullptr);
  platform::ResetMessageBoxes();
  EXPECT_FALSE(unlabelled.InitPage());
  EXPECT_EQ(Shown(), std::vector<std::string>{"INVLID USER INTERFACE THEME"});
}

// The text of a row must stay readable when the row is selected: in the cell holding "Gate",
// enough pixels must stand out from the cell's own background.
TEST_F(SettingsTest, TheSelectedCameraRowKeepsItsTextReadable) {
  g_PageInfo[0].camera[0].strCamDesc = "Gate Gate Gate";
  g_PageInfo[0].camera[0].strAddr = "10.0.0.5";
  CPageSet page(skin_, g_PageInfo, nullptr);
  ASSERT_TRUE(page.InitPage());
  page.resize(640, 420);
  page.show();
  ASSERT_TRUE(QTest::qWaitForWindowExposed(&page));
  QTreeWidget* list = page.List();
  const auto textPixels = [&](int row) {
    const QRect cell = list->visualRect(list->model()->index(row, 1)).adjusted(2, 2, -2, -2);
    const QImage image = list->viewport()->grab(cell).toImage();
    const QColor background = image.pixelColor(0, image.height() / 2);
    int standing = 0;
    for (int y = 0; y < image.height(); ++y)
      for (int x = 0; x < image.width(); ++x) {
        const QColor c = image.pixelColor(x, y);
        const int distance = std::abs(c.red() - background.red()) + std::abs(c.green() - background.green()) +
                             std::abs(c.blue() - background.blue());
        standing += distance > 200 ? 1 : 0;
      }
    return standing;
  };
  const int unselected = textPixels(0);
  ASSERT_GT(unselected, 20) << "the text shows in a row that is not selected";
  for (bool focused : {true, false}) {
    SCOPED_TRACE(focused ? "list focused" : "focus elsewhere");
    list->setCurrentItem(list->topLevelItem(0));
    list->topLevelItem(0)->setSelected(true);
    if (focused) list->setFocus();
    else list->clearFocus();
    QApplication::processEvents();
    EXPECT_GT(textPixels(0), unselected / 2);
  }
}

// --- Disk management page -----------------------------------------------------------------

class DiskPageTest : public SettingsTest {
 protected:
  void SetUp() override {
    SettingsTest::SetUp();
    disks_ = {"D:\\", "E:\\"};
    settings_.m_nRecDriveMask = 3;
    settings_.m_strRecDrive = "E:\\";
    page_ = std::make_unique<CPageDiskManagement>(skin_, settings_, disks_, nullptr);
    ASSERT_TRUE(page_->InitPage());
    page_->show();
    list_ = page_->findChild<QListWidget*>("LIST_RECDRIVES");
  }
  void TearDown() override {
    CPageDiskManagement::SetFolderChooser({});
    page_.reset();
    SettingsTest::TearDown();
  }
  void Select(int line, bool selected) { list_->item(line)->setSelected(selected); }

  std::vector<std::string> disks_;
  CKorvelSettings settings_;
  std::unique_ptr<CPageDiskManagement> page_;
  QListWidget* list_ = nullptr;
};

TEST_F(DiskPageTest, DriveLinesMaskAndTheCurrentDrive) {
  ASSERT_EQ(list_->count(), 2);
  EXPECT_EQ(list_->item(0)->text(), "D:\\ 2048MB");
  EXPECT_EQ(list_->item(1)->text(), "E:\\ 100MB");
  EXPECT_TRUE(list_->item(0)->isSelected());
  EXPECT_TRUE(list_->item(1)->isSelected());
  EXPECT_FALSE(page_->IsModified());

  // Deselecting the current drive leaves it to the watchdog to find a new one.
  Select(1, false);
  EXPECT_TRUE(page_->IsModified());
  ASSERT_TRUE(page_->OnApply());
  EXPECT_EQ(settings_.m_nRecDriveMask, 1);
  EXPECT_EQ(settings_.m_strRecDrive, "");

  // Nothing selected: only the first drive, which keeps recording.
  settings_.m_strRecDrive = "D:\\";
  Select(0, false);
  ASSERT_TRUE(page_->OnApply());
  EXPECT_EQ(settings_.m_nRecDriveMask, 1);
  EXPECT_EQ(settings_.m_strRecDrive, "D:\\");

  // A mask of 0 (never stored by the page) shows every line selected.
  settings_.m_nRecDriveMask = 0;
  CPageDiskManagement fresh(skin_, settings_, disks_, nullptr);
  ASSERT_TRUE(fresh.InitPage());
  auto* lines = fresh.findChild<QListWidget*>("LIST_RECDRIVES");
  EXPECT_EQ(lines->selectedItems().size(), 2);
}

TEST_F(DiskPageTest, DriveLinesShowTheFreeSpaceTheDriveWatchdogJudgesBy) {
  // Room kept back for the system is free on the volume but not available to this user; the
  // watchdog counts the volume's free space, and the page must show the same figure.
  SettingsTest::disks_->SetVolume('D', 1024, 3072, 8192);
  CPageDiskManagement page(skin_, settings_, disks_, nullptr);
  ASSERT_TRUE(page.InitPage());
  EXPECT_EQ(page.findChild<QListWidget*>("LIST_RECDRIVES")->item(0)->text(), "D:\\ 3072MB");
}

TEST_F(DiskPageTest, FieldsRangesAndTheSnapshotFolder) {
  auto* freeSpace = page_->findChild<QLineEdit*>("EDIT_FREESPACE");
  EXPECT_EQ(freeSpace->text(), "600");
  EXPECT_EQ(page_->Caption(), English("IDS_DISKDLG_CAPTION"));

  for (const char* refused : {"599", "1000001", "6x0"}) {
    platform::ResetMessageBoxes();
    freeSpace->setText(QString::fromLatin1(refused));
    EXPECT_FALSE(page_->OnApply()) << refused;
    ASSERT_EQ(Shown().size(), 1u);
  }
  freeSpace->setText("599");
  platform::ResetMessageBoxes();
  page_->OnApply();
  EXPECT_EQ(Shown(), std::vector<std::string>{English("STC_FREESPACE").toStdString() +
                                              ": Please enter an integer between 600 and 1000000."});
  EXPECT_EQ(page_->focusWidget(), freeSpace);
  EXPECT_EQ(settings_.m_nFreeSpaceMB, 600);

  freeSpace->setText("1000000");
  QTest::mouseClick(page_->findChild<QAbstractButton*>("RADIO_SNAP_BMP"), Qt::LeftButton);
  QTest::mouseClick(page_->findChild<QAbstractButton*>("CHECK_DISKFLAG"), Qt::LeftButton);
  QTest::mouseClick(page_->findChild<QAbstractButton*>("RADIO_DISKCHOICE2"), Qt::LeftButton);
  Type(page_.get(), "EDIT_DISKNUMBER", QStringLiteral("30"));
  ASSERT_TRUE(page_->OnApply());
  EXPECT_EQ(settings_.m_nFreeSpaceMB, 1000000);
  EXPECT_EQ(settings_.m_nSnapFormat, 1);
  EXPECT_EQ(settings_.m_bDiskFlag, 1);
  EXPECT_EQ(settings_.m_nDiskChoice, 1);
  EXPECT_EQ(settings_.m_nDiskNumber, 30);
  EXPECT_FALSE(page_->IsModified());

  // The chosen folder is taken at once, before any apply.
  QString title;
  CPageDiskManagement::SetFolderChooser([&title](const QString& t, const std::string& start) {
    title = t;
    EXPECT_EQ(start, "C:\\Pic");
    return std::string("D:\\Snapshots");
  });
  QTest::mouseClick(page_->findChild<QAbstractButton*>("BTN_BROWSE"), Qt::LeftButton);
  EXPECT_EQ(title, English("IDS_CHOOSE_SNAPPATH"));
  EXPECT_EQ(settings_.m_strSnapPath, "D:\\Snapshots");
  EXPECT_EQ(page_->findChild<QLineEdit*>("EDIT_SNAPPATH")->text(), "D:\\Snapshots");
  EXPECT_TRUE(page_->IsModified());
}

// --- The sheet ----------------------------------------------------------------------------

TEST_F(SettingsTest, SheetListsThePagesInATreeAndShowsTheChosenOne) {
  CKorvelSettings settings;
  std::vector<std::string> disks{"D:\\"};
  std::unique_ptr<CTreePropSheet> sheet(
      BuildSettingsSheet(skin_, g_PageInfo, settings, disks, nullptr, nullptr, nullptr));
  EXPECT_EQ(sheet->windowTitle(), English("IDS_PROPERTNAME"));
  WhenModal("CTreePropSheet", [&](QWidget*) {
    QTreeWidget* tree = sheet->Tree();
    ASSERT_EQ(tree->topLevelItemCount(), sheet->PageCount());
    EXPECT_EQ(tree->topLevelItem(0)->text(0), English("IDS_PAGESETDLG_CAPTION"));
    EXPECT_EQ(tree->topLevelItem(tree->topLevelItemCount() - 1)->text(0), English("IDS_DISKDLG_CAPTION"));
    EXPECT_FALSE(tree->topLevelItem(0)->icon(0).isNull());
    CPropPageFrameDefault* frame = sheet->Frame();
    EXPECT_EQ(frame->objectName(), "Page Frame");
    EXPECT_EQ(frame->Page(), sheet->GetPage(0));
    EXPECT_EQ(frame->Caption(), English("IDS_PAGESETDLG_CAPTION"));

    tree->setCurrentItem(tree->topLevelItem(tree->topLevelItemCount() - 1));
    EXPECT_EQ(frame->Caption(), English("IDS_DISKDLG_CAPTION"));
    EXPECT_TRUE(frame->Page()->isVisible());
    EXPECT_FALSE(sheet->GetPage(0)->isVisible());

    // A field the disk page cannot take keeps the sheet open on that page.
    tree->setCurrentItem(tree->topLevelItem(0));
    sheet->GetPage(sheet->PageCount() - 1)->findChild<QLineEdit*>("EDIT_FREESPACE")->setText("5");
    platform::ResetMessageBoxes();
    ClickOk(sheet.get());
    EXPECT_TRUE(sheet->isVisible());
    EXPECT_EQ(frame->Page(), sheet->GetPage(sheet->PageCount() - 1));
    sheet->GetPage(sheet->PageCount() - 1)->findChild<QLineEdit*>("EDIT_FREESPACE")->setText("700");
    ClickOk(sheet.get());
  });
  EXPECT_EQ(sheet->DoModal(), QDialog::Accepted);
  EXPECT_EQ(settings.m_nFreeSpaceMB, 700);

  // A caption naming a group puts the page below a group item that has no page of its own.
  CTreePropSheet grouped(QStringLiteral("Settings"));
  grouped.SetEmptyPageText(QStringLiteral("Please select a child item of '%1'."));
  grouped.AddPage(new CPropertyPage(skin_, "Cameras::Extra", nullptr));
  WhenModal("CTreePropSheet", [&grouped](QWidget*) {
    QTreeWidgetItem* group = grouped.Tree()->topLevelItem(0);
    EXPECT_EQ(group->text(0), "Cameras");
    EXPECT_EQ(group->child(0)->text(0), "Extra");
    grouped.Tree()->setCurrentItem(group);
    EXPECT_EQ(grouped.Frame()->Page(), nullptr);
    EXPECT_EQ(grouped.Frame()->Message(), "Please select a child item of 'Cameras'.");
    grouped.reject();
  });
  grouped.DoModal();
}

}  // namespace
