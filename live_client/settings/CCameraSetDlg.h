#pragma once

// Edits one camera slot: descriptions, recorder address, ports, channel, user, password and
// device type. OK checks the fields in this order and stores them only when all pass:
//   1. a port outside 0..9999        "IDS_INVALID_PORT";
//   2. a channel outside 0..24        "IDS_INVALID_CHANNEL";
//   3. the slot is in use (its lock is held, or it has been tried or is busy)
//                                     "IDS_CANTCHANGE_INCONNECT";
//   4. another slot already names the same address, port and channel
//                                     "IDS_CAMERA_EXIST".
// A refusal never throws away what was typed: the dialog stays open with every field as it
// was, and a refused field is named in the message and takes the focus. A field that is not a
// whole number is refused first, naming the field.
//
// A slot in use when the dialog opens cannot be edited: the dialog says so at its top, with
// how to disconnect the camera, and shows the fields read-only; OK then closes it unchanged.
// Choosing a device type puts that type's default port into the port field.
//
// Search finds network cameras: a discovery probe goes to the search target shown beside the
// button (kept in "Setting.ini") on a worker thread, the button saying that a search runs
// and taking no second press; the cameras that answered are listed, and the one chosen fills
// the slot as a network camera (address, services port, RTSP port 554 unless one was set),
// leaving the password to the operator. No answer: "IDS_DISCOVERY_NONE".
// User-interface thread only.

#include <QDialog>
#include <atomic>
#include <memory>
#include <thread>
#include <vector>

#include "camera_link/Camlink.h"
#include "live_client/core/PageInfo.h"

class CKorvelSkin;
class QComboBox;
class QPushButton;
class QLabel;
class QLineEdit;

// The device-model list: index = the slot's nKind.
struct DeviceType {
  const char* name;
  int defaultPort;
};
inline constexpr DeviceType kDeviceTypes[kKindCount] = {
    {"DOGWOOD", 8670}, {"CEDAR", 8670}, {"BIRCH", 8630}, {"ALDER", 8000}, {"RTSP/ONVIF", 554}};

class CCameraSetDlg : public QDialog {
  Q_OBJECT

 public:
  // Edits slot `window` of page `page` in `pages`; `owner` owns the message boxes.
  CCameraSetDlg(const CKorvelSkin& skin, CPageInfo (&pages)[kPageCount], int page, int window,
                void* owner, QWidget* parent = nullptr);
  // Ends a running search at once.
  ~CCameraSetDlg() override;

  // True once OK stored the fields into the slot.
  bool Stored() const { return stored_; }
  // True while the slot is in use and the fields are shown read-only.
  bool IsReadOnly() const { return readOnly_; }
  // True from a press of Search until its answers are handled.
  bool Searching() const { return searchThread_.joinable(); }

 protected:
  void accept() override;
  void done(int result) override;

 private:
  // Splits an rtsp://user:password@host:port/path address typed or pasted into the address
  // field into the address, port, user and password fields, with the network-camera kind.
  void SplitPastedCameraAddress();
  // Search: stores the target and starts the probe on the worker.
  void StartSearch();
  // Back on this thread with what the probe found (a CML_ code and the cameras).
  void SearchDone(int result, std::vector<CML_DISCOVERED> cameras);
  // Fills the fields with the camera chosen from the search's list.
  void FillFromSearch(const CML_DISCOVERED& camera);
  QLineEdit* AddField(const char* label, const char* name, int row);
  void Load();
  bool ExistsElsewhere(const std::string& address, int port, int channel) const;
  // The slot is being connected, is connected or a connect of it has been tried.
  bool SlotInUse();
  // Fields read-only and the notice shown.
  void ShowInUse();

  const CKorvelSkin& skin_;
  CPageInfo (&pages_)[kPageCount];
  int page_;
  int window_;
  void* owner_;
  bool stored_ = false;
  bool readOnly_ = false;
  QLabel* inUseNote_ = nullptr;
  QLineEdit* camDesc_ = nullptr;
  QLineEdit* svrDesc_ = nullptr;
  QLineEdit* addr_ = nullptr;
  QLineEdit* port_ = nullptr;
  QLineEdit* port2_ = nullptr;
  QLineEdit* channel_ = nullptr;
  QLineEdit* user_ = nullptr;
  QLineEdit* password_ = nullptr;
  QComboBox* type_ = nullptr;
  QLineEdit* discoveryTarget_ = nullptr;
  QPushButton* search_ = nullptr;
  std::thread searchThread_;
  std::shared_ptr<std::atomic<bool>> searchFinished_;  // set by the worker as its last step
};
