/* Camlink: the camera link of device kind 4, network cameras that speak RTSP.
 *
 * One handle is one camera login (address, port, credentials); each previewed stream of a
 * handle gets its own RTSP session (libavformat's client) and its own receive thread, so the
 * callbacks of several streams run at the same time on the library's threads. The library
 * hands its caller what the media-transmit library hands it for capture-card recorders:
 * compressed video frames with their key flag, and sound as IMA ADPCM blocks of 256 bytes
 * (mono, 8 kHz), whatever the camera sends (G.711 mu-law or A-law, AAC).
 *
 * A lost stream is reported once; the session then reconnects by itself, waiting 1, 2, 4 ...
 * 30 s between tries, until CMLStopPreview, and reports the stream restored when pictures
 * flow again.
 *
 * Every function returns 0 for success and one of the CML_ERR_ codes otherwise, except
 * CMLLoadLibrary (non-zero on success). */
#pragma once

#ifdef __cplusplus
extern "C" {
#endif

#define CML_API __attribute__((visibility("default")))

#define CML_OK                0
#define CML_ERR_TIMEOUT       1   /* camera unreachable, or no answer within 5 s */
#define CML_ERR_NOT_LOADED    2   /* CMLLoadLibrary has not succeeded */
#define CML_ERR_PARAMETER     3   /* null pointer, empty address, bad port or stream */
#define CML_ERR_USER          4   /* the camera refused the user name or password */
#define CML_ERR_HANDLE        5   /* no such handle, or no preview of that stream */
#define CML_ERR_NOT_FOUND     6   /* the camera has no stream at that path */
#define CML_ERR_PROTOCOL      7   /* the camera answered something this library cannot use */
#define CML_ERR_CANCELLED     8   /* CMLCancel or CMLDestroyHandle ended the call */
#define CML_ERR_NO_SOURCE     9   /* the stream carries no video this library can hand on */
#define CML_ERR_REFUSED       10  /* the camera refused the connection */
#define CML_ERR_NO_MEDIA      11  /* the camera's services offer no media service (no streams) */
#define CML_ERR_NOT_SERVED    12  /* the camera does not serve that command */

/* Status values given to the connection-status callback. */
#define CML_STATUS_FORMAT_CHANGED  0x11  /* data: the new CML_MEDIA_INFO, length 16 */
#define CML_STATUS_CONNECTION_LOST 0x20  /* data: null; once per loss */
#define CML_STATUS_RESTORED        0x21  /* data: the CML_MEDIA_INFO after reconnecting */

/* Video codecs, numbered as the decoding library's compressor values. */
#define CML_CODEC_H264   5   /* Annex B access units, parameter sets before key frames */
#define CML_CODEC_H265   6   /* Annex B access units, parameter sets before key frames */
#define CML_CODEC_MJPEG  7   /* whole JPEG pictures */

#define CML_TRANSPORT_TCP 0  /* RTSP interleaved over the control connection (default) */
#define CML_TRANSPORT_UDP 1

/* Connect block handed to CMLCreateHandle. Texts are NUL-terminated. */
typedef struct {
    char           szHost[128];     /* host name or address, optionally followed by "/path" */
    unsigned short wPort;           /* RTSP port; 0 means 554 */
    unsigned short wOnvifPort;      /* ONVIF port; 0 means none */
    int            nTransport;      /* CML_TRANSPORT_ */
    char           szUser[64];
    char           szPassword[64];
} CML_CONNECT_INFO;

/* Media information of a previewed stream (16 bytes, as the media-transmit library's). */
typedef struct {
    int nWidth;
    int nHeight;
    int nCompressor;   /* CML_CODEC_ */
    int nFrameRate;    /* frames per second the camera announces; 25 when it does not */
} CML_MEDIA_INFO;

/* Callbacks run on the library's threads; the data is valid only during the call. Between
   CMLStopPreview returning and the next CMLStartPreview of that stream no callback of the
   stream runs. stamp_ms: the camera's presentation time of the frame or block in
   milliseconds (wraps). playOff is always 0 and restart is 1 for the first block after the
   stream (re)started. */
typedef void (*CML_CONNECT_STATUS_CB)(int status, const void* data, int length, void* context);
typedef void (*CML_VIDEO_CB)(const unsigned char* frame, int keyFrame, int length, int stamp_ms,
                             void* context);
typedef void (*CML_AUDIO_CB)(const unsigned char* block, int length, int stamp_ms, void* context,
                             int playOff, int restart);

CML_API int CMLLoadLibrary(void);
/* Destroys every handle (stopping its previews). */
CML_API int CMLFreeLibrary(void);

/* Makes a handle for the camera of connectInfo without touching the network. */
CML_API int CMLCreateHandle(int* handle, const CML_CONNECT_INFO* connectInfo, int reserved);
/* Asks the camera for the stream description with the credentials: CML_OK, CML_ERR_USER,
   CML_ERR_NOT_FOUND, CML_ERR_TIMEOUT (no answer within 5 s), CML_ERR_REFUSED, ... Blocks
   until the answer or CMLCancel. */
CML_API int CMLLogin(int handle, int stream);
/* Ends at once every blocking call of the handle (CMLLogin, CMLStartPreview) with
   CML_ERR_CANCELLED; callable from any thread. The handle stays usable. */
CML_API int CMLCancel(int handle);
/* Cancels, stops the handle's previews and frees it. */
CML_API int CMLDestroyHandle(int handle);

/* Opens the RTSP session of a stream and waits (at most 5 s) for its media information.
   `stream` is the index of the camera's stream; a handle whose address names a path opens
   that path whatever the index. A stream may be previewed more than once on one handle: each
   start is a session of its own, the callbacks registered next bind to the newest, and
   CMLStopPreview ends the oldest. */
CML_API int CMLStartPreview(int handle, int stream, int reserved1, int reserved2);
/* Stops the session; waits for a running callback unless called from one. */
CML_API int CMLStopPreview(int handle, int stream);
CML_API int CMLGetMediaInfo(int handle, int stream, CML_MEDIA_INFO* mediaInfo);

CML_API int CMLRegConnectStatusCallBack(int handle, int stream, CML_CONNECT_STATUS_CB callback,
                                        void* context);
CML_API int CMLRegVideoPreCallBack(int handle, int stream, CML_VIDEO_CB callback, void* context);
CML_API int CMLRegAudioPreCallBack(int handle, int stream, CML_AUDIO_CB callback, void* context);

/* Splits "rtsp://user:password@host:port/path" into the connect block (host with path,
   port, user, password); returns CML_ERR_PARAMETER when the text is no rtsp:// address. */
CML_API int CMLSplitUrl(const char* url, CML_CONNECT_INFO* connectInfo);

/* Cameras with a services port (wOnvifPort set): CMLLogin asks the camera's device service
   for its clock (its offset is kept, so a camera whose clock is wrong still takes us), its
   services and its media profiles, and for the RTSP address of profile `stream`; previews
   then open the address the camera names for their stream index, with the connect block's
   credentials unless the address carries its own. A camera without a media service gives
   CML_ERR_NO_MEDIA, a stream index past its profiles CML_ERR_NOT_FOUND. A connect block
   whose host names a path ("cam/stream1") keeps streaming that path: the login then checks
   it over RTSP as without a services port, and asks the services only for PTZ, snapshots
   and profiles, succeeding also when the camera has none. */

/* One media profile of a camera, as its media service describes it. */
typedef struct {
    char szName[64];   /* the camera's name for it, e.g. "MainStream" */
    char szCodec[16];  /* "H264", "H265", "JPEG" ... as the camera names it; may be empty */
    int  nWidth;
    int  nHeight;
} CML_PROFILE_INFO;

/* Profiles read by the last successful CMLLogin through the camera's services;
   CML_ERR_HANDLE before one. */
CML_API int CMLGetProfileCount(int handle, int* count);
CML_API int CMLGetProfileInfo(int handle, int profile, CML_PROFILE_INFO* info);

/* Camera commands of CMLPtzControl. */
#define CML_PTZ_UP          1
#define CML_PTZ_DOWN        2
#define CML_PTZ_LEFT        3
#define CML_PTZ_RIGHT       4
#define CML_PTZ_ZOOM_IN     5
#define CML_PTZ_ZOOM_OUT    6
#define CML_PTZ_FOCUS_NEAR  7
#define CML_PTZ_FOCUS_FAR   8
#define CML_PTZ_IRIS_OPEN   9
#define CML_PTZ_IRIS_CLOSE  10

/* Preset actions of CMLPtzPreset. */
#define CML_PRESET_SET    1
#define CML_PRESET_CLEAR  2
#define CML_PRESET_GOTO   3

/* Steers the camera of a handle logged in through its services, for the profile of
   `stream`: start 1 when the button is pressed, 0 when it is released. Moves and zoom run
   until the release stops them; focus moves until the release; iris steps once per press.
   The command is queued and sent on the handle's own thread, in order, so the call never
   waits for the camera: CML_OK means queued, and a failure the camera answers is traced.
   CML_ERR_NOT_SERVED when the camera has no PTZ service (moves, zoom, presets) or no
   imaging service (focus, iris): nothing is sent. CML_ERR_HANDLE before the login.
   CML_ERR_REFUSED for a press while 32 commands of the handle still wait (a camera that
   does not answer); a release is always queued, so no move is left without its stop. */
CML_API int CMLPtzControl(int handle, int stream, int command, int start);
/* Sets, clears or goes to the preset `number` (1..255). The camera's own preset token of a
   number set through this handle is kept with the handle; clearing or going to a number
   not set through it sends nothing (CML_ERR_NOT_FOUND). Queued as CMLPtzControl. */
CML_API int CMLPtzPreset(int handle, int stream, int action, int number);

/* Fetches the picture at the camera's snapshot address for the profile of `stream` (HTTP
   with the connect block's credentials) and writes it, as the camera sent it, to `path`.
   Blocks for at most 5 s. CML_ERR_NOT_SERVED when the camera names no snapshot address;
   CML_ERR_PARAMETER when the file cannot be written; a file is written only whole. */
CML_API int CMLGetSnapshot(int handle, int stream, const char* path);

/* Finding cameras: a discovery probe sent to every address of `targets` (separated by
   commas or spaces; null or blank means CML_DISCOVERY_GROUP, the group every camera of the
   local network listens on) at `port` (0: 3702), and the answers that come within `waitMs`
   (1..60000). Each camera that answered is listed once (one entry per service address),
   with the host and port of its first service address (80 when the address names none) and
   the model and name it gives in its answer. Answers that are no probe match are skipped.
   `found` takes at most `max` entries; `count` says how many were written. Blocks for the
   whole wait (or until CMLCancelDiscover); needs no CMLLoadLibrary.
   CML_OK (also when none answered), CML_ERR_PARAMETER (bad arguments, or an entry of
   `targets` that is no address), CML_ERR_TIMEOUT (no probe could be sent),
   CML_ERR_CANCELLED. */
#define CML_DISCOVERY_GROUP "239.255.255.250"

typedef struct {
    char           szAddress[128];   /* host of the camera's service address */
    unsigned short wOnvifPort;       /* port of the camera's service address */
    char           szModel[64];      /* as the camera names it; may be empty */
    char           szName[64];       /* as the camera names it; may be empty */
    char           szServiceUrl[256];/* the service address itself */
} CML_DISCOVERED;

CML_API int CMLDiscover(const char* targets, int port, int waitMs, CML_DISCOVERED* found,
                        int max, int* count);
/* Ends every running CMLDiscover at once with CML_ERR_CANCELLED; callable from any thread. */
CML_API int CMLCancelDiscover(void);

/* Previews addressed by session: a caller that shows one stream in several places, or moves
   a window from one stream to another while both run, names exactly the session it means.
   CMLStartPreviewSession opens the stream as CMLStartPreview does and gives the session's
   number (positive, never reused within the handle); the other calls then reach that session
   only. CMLStopPreviewSession waits for a running callback of the session unless called from
   one. CML_ERR_HANDLE for a number the handle does not know (or no longer knows). */
CML_API int CMLStartPreviewSession(int handle, int stream, int* session);
CML_API int CMLStopPreviewSession(int handle, int session);
CML_API int CMLGetSessionMediaInfo(int handle, int session, CML_MEDIA_INFO* mediaInfo);
CML_API int CMLRegSessionCallBacks(int handle, int session, CML_CONNECT_STATUS_CB status,
                                   CML_VIDEO_CB video, CML_AUDIO_CB audio, void* context);

#ifdef __cplusplus
}
#endif
