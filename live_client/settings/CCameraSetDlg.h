#pragma once

// Edits one camera slot: descriptions, recorder address, ports, channel, user, password and
// device type. OK checks the fields in this order and stores them only when all pass:
//   1. a port outside 0..9999        "IDS_INVALID_PORT", closes without storing;
//   2. a channel outside 0..24        "IDS_INVALID_CHANNEL", closes without storing;
//   3. the slot is in use (its lock is held, or it has been tried or is busy)
//                                     "IDS_CANTCHANGE_INCONNECT", closes without storing;
//   4. another slot already names the same address, port and channel
//                                     "IDS_CAMERA_EXIST", stays open.
// A field that is not a whole number is refused first with the platform's message and the
// dialog stays open. Choosing a device type puts that type's default port into the port field.
// User-interface thread only.

#include <QDialog>

#include "live_client/core/PageInfo.h"

class CKorvelSkin;
class QComboBox;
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

  // True once OK stored the fields into the slot.
  bool Stored() const { return stored_; }

 protected:
  void accept() override;

 private:
  // Splits an rtsp://user:password@host:port/path address typed or pasted into the address
  // field into the address, port, user and password fields, with the network-camera kind.
  void SplitPastedCameraAddress();
  QLineEdit* AddField(const char* label, const char* name, int row);
  void Load();
  bool ExistsElsewhere(const std::string& address, int port, int channel) const;

  const CKorvelSkin& skin_;
  CPageInfo (&pages_)[kPageCount];
  int page_;
  int window_;
  void* owner_;
  bool stored_ = false;
  QLineEdit* camDesc_ = nullptr;
  QLineEdit* svrDesc_ = nullptr;
  QLineEdit* addr_ = nullptr;
  QLineEdit* port_ = nullptr;
  QLineEdit* port2_ = nullptr;
  QLineEdit* channel_ = nullptr;
  QLineEdit* user_ = nullptr;
  QLineEdit* password_ = nullptr;
  QComboBox* type_ = nullptr;
};
