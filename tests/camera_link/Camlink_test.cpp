// The camera link against the test camera: every codec and sound format, refused
// credentials, a missing path, a camera that never answers, a stop during the connect, a
// dropped or stalled link (reported once, then reconnected), and a server that speaks
// garbage.
#include "camera_link/Camlink.h"

#include "tests/tools/alder_sim/AlderSimProcess.h"

#include <gtest/gtest.h>

extern "C" {
#include <libavcodec/avcodec.h>
}

#include <arpa/inet.h>
#include <netinet/in.h>
#include <signal.h>
#include <sys/socket.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstring>
#include <future>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

namespace {

using namespace std::chrono_literals;
using Clock = std::chrono::steady_clock;

constexpr const char* kAddress = "127.0.0.150";
constexpr int kPort = 8554;
constexpr const char* kSilentAddress = "127.0.0.151";  // listens, never answers
constexpr const char* kGarbageAddress = "127.0.0.152";  // answers with noise
constexpr const char* kDigestAddress = "127.0.0.153";   // a camera taking digest only

CML_CONNECT_INFO Connect(const std::string& hostAndPath, const std::string& user = "admin",
                         const std::string& password = "s3cret", int port = kPort)
{
    CML_CONNECT_INFO info{};
    std::strncpy(info.szHost, hostAndPath.c_str(), sizeof info.szHost - 1);
    info.wPort = static_cast<unsigned short>(port);
    info.nTransport = CML_TRANSPORT_TCP;
    std::strncpy(info.szUser, user.c_str(), sizeof info.szUser - 1);
    std::strncpy(info.szPassword, password.c_str(), sizeof info.szPassword - 1);
    return info;
}

// What the callbacks of one preview saw.
struct Received {
    std::mutex lock;
    std::condition_variable changed;
    std::vector<std::vector<unsigned char>> frames;  // the first ones, kept whole
    std::vector<int> keys;
    int frameCount = 0;
    int blocks = 0;
    int badBlocks = 0;
    int lost = 0;
    int restored = 0;
    int framesAtRestore = -1;

    template <typename Predicate>
    bool WaitFor(std::chrono::milliseconds limit, Predicate predicate)
    {
        std::unique_lock<std::mutex> guard(lock);
        return changed.wait_for(guard, limit, [&] { return predicate(*this); });
    }

    static void OnVideo(const unsigned char* frame, int key, int length, int, void* context)
    {
        auto* self = static_cast<Received*>(context);
        std::lock_guard<std::mutex> guard(self->lock);
        if (self->frames.size() < 60) {
            self->frames.emplace_back(frame, frame + length);
            self->keys.push_back(key);
        }
        ++self->frameCount;
        self->changed.notify_all();
    }

    static void OnAudio(const unsigned char* block, int length, int, void* context, int, int)
    {
        auto* self = static_cast<Received*>(context);
        std::lock_guard<std::mutex> guard(self->lock);
        ++self->blocks;
        // An IMA ADPCM block of the suite: 256 bytes, a step index of 0..88, a zero byte.
        if (length != 256 || block[2] > 88 || block[3] != 0)
            ++self->badBlocks;
        self->changed.notify_all();
    }

    static void OnStatus(int status, const void*, int, void* context)
    {
        auto* self = static_cast<Received*>(context);
        std::lock_guard<std::mutex> guard(self->lock);
        if (status == CML_STATUS_CONNECTION_LOST)
            ++self->lost;
        if (status == CML_STATUS_RESTORED) {
            ++self->restored;
            self->framesAtRestore = self->frameCount;
        }
        self->changed.notify_all();
    }
};

void Register(int handle, Received& received)
{
    ASSERT_EQ(CML_OK, CMLRegConnectStatusCallBack(handle, 0, &Received::OnStatus, &received));
    ASSERT_EQ(CML_OK, CMLRegAudioPreCallBack(handle, 0, &Received::OnAudio, &received));
    ASSERT_EQ(CML_OK, CMLRegVideoPreCallBack(handle, 0, &Received::OnVideo, &received));
}

// Decodes the frames in order with libavcodec; the number of pictures it gave.
int DecodedPictures(AVCodecID codecId, const std::vector<std::vector<unsigned char>>& frames)
{
    const AVCodec* codec = avcodec_find_decoder(codecId);
    AVCodecContext* context = avcodec_alloc_context3(codec);
    context->thread_count = 1;
    avcodec_open2(context, codec, nullptr);
    AVPacket* packet = av_packet_alloc();
    AVFrame* picture = av_frame_alloc();
    int pictures = 0;
    for (const auto& frame : frames) {
        av_new_packet(packet, static_cast<int>(frame.size()));
        std::memcpy(packet->data, frame.data(), frame.size());
        if (avcodec_send_packet(context, packet) == 0) {
            while (avcodec_receive_frame(context, picture) == 0)
                ++pictures;
        }
        av_packet_unref(packet);
    }
    av_frame_free(&picture);
    av_packet_free(&packet);
    avcodec_free_context(&context);
    return pictures;
}

// True when the Annex B access unit holds a NAL unit of `type` (H.264 or H.265 numbering).
bool HasNalType(const std::vector<unsigned char>& unit, bool hevc, int type)
{
    for (size_t i = 0; i + 3 < unit.size(); ++i) {
        if (unit[i] == 0 && unit[i + 1] == 0 && unit[i + 2] == 1) {
            const int nal = hevc ? (unit[i + 3] >> 1) & 0x3F : unit[i + 3] & 0x1F;
            if (nal == type)
                return true;
        }
    }
    return false;
}

class CamlinkTest : public ::testing::Test {
protected:
    static void SetUpTestSuite()
    {
        camera_ = new testsupport::AlderSimProcess("camera_sim");
        ASSERT_TRUE(camera_->Start({"--address", kAddress, "--port", std::to_string(kPort),
                                    "--user", "admin", "--password", "s3cret",
                                    "--stream", "h264:h264:pcmu:352x288",
                                    "--stream", "h265:h265:pcma:352x288",
                                    "--stream", "mjpeg:mjpeg:pcmu:320x240",
                                    "--stream", "aac:h264:aac:352x288"},
                                   std::chrono::seconds(30)))
            << "camera_sim did not start";
        ASSERT_NE(0, CMLLoadLibrary());
    }
    static void TearDownTestSuite()
    {
        CMLFreeLibrary();
        delete camera_;
        camera_ = nullptr;
    }

    static testsupport::AlderSimProcess* camera_;
};

testsupport::AlderSimProcess* CamlinkTest::camera_ = nullptr;

TEST_F(CamlinkTest, EveryCodecAndSoundArrivesDecodableWithParameterSetsBeforeKeyFrames)
{
    struct Case {
        const char* path;
        int codec;
        AVCodecID decoder;
        int width, height;
    };
    const Case cases[] = {
        {"h264", CML_CODEC_H264, AV_CODEC_ID_H264, 352, 288},
        {"h265", CML_CODEC_H265, AV_CODEC_ID_HEVC, 352, 288},
        {"mjpeg", CML_CODEC_MJPEG, AV_CODEC_ID_MJPEG, 320, 240},
        {"aac", CML_CODEC_H264, AV_CODEC_ID_H264, 352, 288},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.path);
        CML_CONNECT_INFO info = Connect(std::string(kAddress) + "/" + c.path);
        int handle = 0;
        ASSERT_EQ(CML_OK, CMLCreateHandle(&handle, &info, 0));
        ASSERT_EQ(CML_OK, CMLLogin(handle, 0));
        ASSERT_EQ(CML_OK, CMLStartPreview(handle, 0, 0, 0));
        CML_MEDIA_INFO media{};
        ASSERT_EQ(CML_OK, CMLGetMediaInfo(handle, 0, &media));
        EXPECT_EQ(c.codec, media.nCompressor);
        EXPECT_EQ(c.width, media.nWidth);
        EXPECT_EQ(c.height, media.nHeight);
        EXPECT_EQ(25, media.nFrameRate);

        Received received;
        Register(handle, received);
        // Two seconds of a 25 pictures/s camera with 8 kHz sound: about 50 pictures and
        // 31 blocks of 505 samples.
        EXPECT_TRUE(received.WaitFor(6s, [](Received& r) { return r.frameCount >= 45 && r.blocks >= 20; }))
            << received.frameCount << " pictures, " << received.blocks << " sound blocks";
        EXPECT_EQ(CML_OK, CMLStopPreview(handle, 0));
        EXPECT_EQ(CML_OK, CMLDestroyHandle(handle));

        std::lock_guard<std::mutex> guard(received.lock);
        EXPECT_EQ(0, received.badBlocks);
        ASSERT_FALSE(received.frames.empty());
        // A link hands on pictures from a key frame, as a recording must start there.
        EXPECT_EQ(1, received.keys.front());
        if (c.codec == CML_CODEC_H264) {
            EXPECT_TRUE(HasNalType(received.frames.front(), false, 7)) << "no SPS before the key frame";
        } else if (c.codec == CML_CODEC_H265) {
            EXPECT_TRUE(HasNalType(received.frames.front(), true, 33)) << "no SPS before the key frame";
        } else {
            EXPECT_EQ(0xFF, received.frames.front()[0]);
            EXPECT_EQ(0xD8, received.frames.front()[1]);
        }
        EXPECT_GE(DecodedPictures(c.decoder, received.frames),
                  static_cast<int>(received.frames.size()) - 4);
    }
}

TEST_F(CamlinkTest, RefusedCredentialsAndMissingPathSayWhy)
{
    int handle = 0;
    CML_CONNECT_INFO wrong = Connect(std::string(kAddress) + "/h264", "admin", "wrong");
    ASSERT_EQ(CML_OK, CMLCreateHandle(&handle, &wrong, 0));
    EXPECT_EQ(CML_ERR_USER, CMLLogin(handle, 0));
    EXPECT_EQ(CML_ERR_USER, CMLStartPreview(handle, 0, 0, 0));
    EXPECT_EQ(CML_OK, CMLDestroyHandle(handle));

    CML_CONNECT_INFO missing = Connect(std::string(kAddress) + "/no-such-stream");
    ASSERT_EQ(CML_OK, CMLCreateHandle(&handle, &missing, 0));
    EXPECT_EQ(CML_ERR_NOT_FOUND, CMLLogin(handle, 0));
    EXPECT_EQ(CML_OK, CMLDestroyHandle(handle));

    CML_CONNECT_INFO refused = Connect(std::string(kAddress) + "/h264", "admin", "s3cret", kPort + 1);
    ASSERT_EQ(CML_OK, CMLCreateHandle(&handle, &refused, 0));
    EXPECT_EQ(CML_ERR_REFUSED, CMLLogin(handle, 0));
    EXPECT_EQ(CML_OK, CMLDestroyHandle(handle));

    EXPECT_EQ(CML_ERR_HANDLE, CMLLogin(handle, 0));
    EXPECT_EQ(CML_ERR_PARAMETER, CMLCreateHandle(nullptr, &missing, 0));
    CML_CONNECT_INFO empty{};
    EXPECT_EQ(CML_ERR_PARAMETER, CMLCreateHandle(&handle, &empty, 0));
}

// A listening socket whose connections are accepted by the system but never answered.
class SilentServer {
public:
    explicit SilentServer(const char* address)
    {
        fd_ = socket(AF_INET, SOCK_STREAM, 0);
        int yes = 1;
        setsockopt(fd_, SOL_SOCKET, SO_REUSEADDR, &yes, sizeof yes);
        sockaddr_in where{};
        where.sin_family = AF_INET;
        where.sin_port = htons(kPort);
        inet_pton(AF_INET, address, &where.sin_addr);
        listening_ = bind(fd_, reinterpret_cast<sockaddr*>(&where), sizeof where) == 0 && listen(fd_, 8) == 0;
    }
    ~SilentServer() { close(fd_); }
    bool Listening() const { return listening_; }
    int fd() const { return fd_; }

private:
    int fd_ = -1;
    bool listening_ = false;
};

TEST_F(CamlinkTest, SilentCameraTimesOutWithinSixSecondsAndCancelReturnsAtOnce)
{
    SilentServer silent(kSilentAddress);
    ASSERT_TRUE(silent.Listening());
    int handle = 0;
    CML_CONNECT_INFO info = Connect(std::string(kSilentAddress) + "/h264");
    ASSERT_EQ(CML_OK, CMLCreateHandle(&handle, &info, 0));

    auto begin = Clock::now();
    EXPECT_EQ(CML_ERR_TIMEOUT, CMLLogin(handle, 0));
    const auto waited = Clock::now() - begin;
    EXPECT_LT(waited, 6s);
    EXPECT_GE(waited, 4s);

    auto pending = std::async(std::launch::async, [&] { return CMLStartPreview(handle, 0, 0, 0); });
    std::this_thread::sleep_for(300ms);
    begin = Clock::now();
    EXPECT_EQ(CML_OK, CMLCancel(handle));
    ASSERT_EQ(std::future_status::ready, pending.wait_for(500ms)) << "the connect did not end";
    EXPECT_EQ(CML_ERR_CANCELLED, pending.get());
    EXPECT_LT(Clock::now() - begin, 500ms);
    EXPECT_EQ(CML_OK, CMLDestroyHandle(handle));
}

TEST_F(CamlinkTest, GarbageFromTheServerFailsTheConnectWithoutHanging)
{
    SilentServer server(kGarbageAddress);
    ASSERT_TRUE(server.Listening());
    std::atomic<bool> stop{false};
    std::thread talker([&] {
        while (!stop) {
            int client = accept(server.fd(), nullptr, nullptr);
            if (client < 0)
                return;
            // A reply line that is no reply, then bytes of every value.
            std::string noise = "RTSP/1.0 200 OK\r\nContent-Length: 99999999\r\nCSeq: x\r\n\r\n";
            for (int i = 0; i < 4096; ++i)
                noise += static_cast<char>((i * 7919) & 0xFF);
            (void)!write(client, noise.data(), noise.size());
            close(client);
        }
    });
    int handle = 0;
    CML_CONNECT_INFO info = Connect(std::string(kGarbageAddress) + "/h264");
    ASSERT_EQ(CML_OK, CMLCreateHandle(&handle, &info, 0));
    const auto begin = Clock::now();
    const int result = CMLStartPreview(handle, 0, 0, 0);
    EXPECT_NE(CML_OK, result);
    EXPECT_LT(Clock::now() - begin, 6s);
    EXPECT_EQ(CML_OK, CMLDestroyHandle(handle));
    stop = true;
    shutdown(server.fd(), SHUT_RDWR);
    talker.join();
}

TEST_F(CamlinkTest, DroppedOrStalledLinkIsReportedOnceAndReconnects)
{
    CML_CONNECT_INFO info = Connect(std::string(kAddress) + "/h264");
    int handle = 0;
    ASSERT_EQ(CML_OK, CMLCreateHandle(&handle, &info, 0));
    ASSERT_EQ(CML_OK, CMLStartPreview(handle, 0, 0, 0));
    Received received;
    Register(handle, received);
    ASSERT_TRUE(received.WaitFor(5s, [](Received& r) { return r.frameCount >= 10; }));

    // The camera drops every client: one loss, then pictures again within 5 s.
    camera_->Command("drop");
    EXPECT_TRUE(received.WaitFor(5s, [](Received& r) { return r.lost >= 1; }));
    EXPECT_TRUE(received.WaitFor(5s, [](Received& r) { return r.restored >= 1; }));
    EXPECT_TRUE(received.WaitFor(5s, [](Received& r) { return r.frameCount > r.framesAtRestore + 10; }));
    {
        std::lock_guard<std::mutex> guard(received.lock);
        EXPECT_EQ(1, received.lost);
        EXPECT_EQ(1, received.restored);
    }

    // The camera stalls: no byte for 5 s is a loss too, reported once however long it lasts.
    camera_->Signal(SIGSTOP);
    EXPECT_TRUE(received.WaitFor(8s, [](Received& r) { return r.lost >= 2; }));
    std::this_thread::sleep_for(3s);
    camera_->Signal(SIGCONT);
    EXPECT_TRUE(received.WaitFor(10s, [](Received& r) { return r.restored >= 2; }));
    {
        std::lock_guard<std::mutex> guard(received.lock);
        EXPECT_EQ(2, received.lost);
    }

    const auto begin = Clock::now();
    EXPECT_EQ(CML_OK, CMLStopPreview(handle, 0));
    EXPECT_LT(Clock::now() - begin, 1s);
    EXPECT_EQ(CML_OK, CMLDestroyHandle(handle));
}

TEST_F(CamlinkTest, TwoPreviewsOfOneStreamEachGetPicturesAndAStopEndsTheOldest)
{
    CML_CONNECT_INFO info = Connect(std::string(kAddress) + "/mjpeg");
    int handle = 0;
    ASSERT_EQ(CML_OK, CMLCreateHandle(&handle, &info, 0));
    Received first, second;
    ASSERT_EQ(CML_OK, CMLStartPreview(handle, 0, 0, 0));
    ASSERT_EQ(CML_OK, CMLRegVideoPreCallBack(handle, 0, &Received::OnVideo, &first));
    ASSERT_EQ(CML_OK, CMLStartPreview(handle, 0, 0, 0));
    ASSERT_EQ(CML_OK, CMLRegVideoPreCallBack(handle, 0, &Received::OnVideo, &second));
    EXPECT_TRUE(first.WaitFor(5s, [](Received& r) { return r.frameCount >= 10; }));
    EXPECT_TRUE(second.WaitFor(5s, [](Received& r) { return r.frameCount >= 10; }));

    ASSERT_EQ(CML_OK, CMLStopPreview(handle, 0));
    int stopped = 0;
    {
        std::lock_guard<std::mutex> guard(first.lock);
        stopped = first.frameCount;
    }
    int running = 0;
    {
        std::lock_guard<std::mutex> guard(second.lock);
        running = second.frameCount;
    }
    EXPECT_TRUE(second.WaitFor(5s, [&](Received& r) { return r.frameCount >= running + 10; }));
    {
        std::lock_guard<std::mutex> guard(first.lock);
        EXPECT_EQ(first.frameCount, stopped) << "the oldest preview was the one stopped";
    }
    EXPECT_EQ(CML_OK, CMLStopPreview(handle, 0));
    EXPECT_EQ(CML_ERR_HANDLE, CMLStopPreview(handle, 0));
    EXPECT_EQ(CML_OK, CMLDestroyHandle(handle));
}

TEST_F(CamlinkTest, UdpTransportAndADigestOnlyCamera)
{
    // The same camera over UDP instead of the RTSP connection.
    CML_CONNECT_INFO info = Connect(std::string(kAddress) + "/h264");
    info.nTransport = CML_TRANSPORT_UDP;
    int handle = 0;
    ASSERT_EQ(CML_OK, CMLCreateHandle(&handle, &info, 0));
    ASSERT_EQ(CML_OK, CMLStartPreview(handle, 0, 0, 0));
    Received overUdp;
    Register(handle, overUdp);
    EXPECT_TRUE(overUdp.WaitFor(6s, [](Received& r) { return r.frameCount >= 25 && r.blocks >= 10; }));
    EXPECT_EQ(CML_OK, CMLDestroyHandle(handle));

    // A camera that takes digest authentication only.
    testsupport::AlderSimProcess digest("camera_sim");
    ASSERT_TRUE(digest.Start({"--address", kDigestAddress, "--port", std::to_string(kPort), "--user",
                              "admin", "--password", "s3cret", "--digest-only", "--stream",
                              "mjpeg:mjpeg:none:320x240"},
                             std::chrono::seconds(30)));
    info = Connect(std::string(kDigestAddress) + "/mjpeg");
    ASSERT_EQ(CML_OK, CMLCreateHandle(&handle, &info, 0));
    EXPECT_EQ(CML_OK, CMLLogin(handle, 0));
    EXPECT_EQ(CML_OK, CMLDestroyHandle(handle));
    info = Connect(std::string(kDigestAddress) + "/mjpeg", "admin", "wrong");
    ASSERT_EQ(CML_OK, CMLCreateHandle(&handle, &info, 0));
    EXPECT_EQ(CML_ERR_USER, CMLLogin(handle, 0));
    EXPECT_EQ(CML_OK, CMLDestroyHandle(handle));
}

TEST(CamlinkUrl, PastedAddressesSplitIntoTheSlotFields)
{
    CML_CONNECT_INFO info{};
    ASSERT_EQ(CML_OK, CMLSplitUrl("rtsp://admin:pa%40ss@cam.example:8554/Streaming/101", &info));
    EXPECT_STREQ("cam.example/Streaming/101", info.szHost);
    EXPECT_EQ(8554, info.wPort);
    EXPECT_STREQ("admin", info.szUser);
    EXPECT_STREQ("pa@ss", info.szPassword);

    ASSERT_EQ(CML_OK, CMLSplitUrl("rtsp://10.1.2.3/", &info));
    EXPECT_STREQ("10.1.2.3", info.szHost);
    EXPECT_EQ(554, info.wPort);
    EXPECT_STREQ("", info.szUser);

    ASSERT_EQ(CML_OK, CMLSplitUrl("rtsp://[::1]:10554/live", &info));
    EXPECT_STREQ("[::1]/live", info.szHost);
    EXPECT_EQ(10554, info.wPort);

    EXPECT_EQ(CML_ERR_PARAMETER, CMLSplitUrl("http://cam.example/", &info));
    EXPECT_EQ(CML_ERR_PARAMETER, CMLSplitUrl("cam.example", &info));
    EXPECT_EQ(CML_ERR_PARAMETER, CMLSplitUrl(("rtsp://h/" + std::string(300, 'p')).c_str(), &info));
}

}  // namespace
