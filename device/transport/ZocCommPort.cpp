/*
 * Adapts the serial port to the application's comm-port interface and registers itself as
 * ZocToviMsg's port. The constructor sets 8N1 with no read interval and a one-byte notify
 * threshold, so every chunk the monitor reads is reported at once. Open applies the current
 * settings, resets the protocol's ticks, queues a frame-rate packet and only then attaches itself
 * as listener. Received bytes go from onReadEvent, on the monitor thread, to ZocToviMsg's input.
 * Write failures while the device node has disappeared mark the port unplugged and call the
 * disconnect hook.
 */
#include "device/transport/ZocCommPort.h"

#include "app/ZocDeviceAccess.h"
#include "app/ZocGlobals.h"
#include "app/ZocLog.h"
#include "app/ZocNotice.h"
#include "app/ZocSettings.h"
#include "device/protocol/ZocToviMsg.h"
#include "device/transport/ZocToviDeviceInfo.h"

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <thread>

// Static, so it is shared by every instance; it is filled only in onReadEvent.
uint8_t ZocCommPort::sReadBuffer[ZocCommPort::kReadChunk];

std::unique_ptr<ZocCommPortI> ZocCommPortI::CreateInstance() {
    return std::make_unique<ZocCommPort>();
}

ZocCommPort::ZocCommPort() {
    mPort.init("", int(ZocSettings::Instance().device.comm.baudRate), ParityNone, DataBits8, StopOne,
               FlowNone, kReadBufferSize);
    mPort.setReadIntervalTimeout(0);
    mPort.setMinByteReadNotify(1);
    ZocToviMsg::SetCommPort(this);
}

// The registration is cleared only if it still points here, so a newer instance's registration is
// left alone.
ZocCommPort::~ZocCommPort() {
    if (ZocToviMsg::GetCommPort() == this) {
        ZocToviMsg::SetCommPort(nullptr);
    }
    Close();
}

// Flow control is reset to none before opening, so the open itself does not require RTS/CTS.
// Hardware flow is requested only after the port is open, so a refusal still leaves a usable port.
ZocCaptureResponse ZocCommPort::Open(const std::string& portName) {
    Close();
    if (portName.empty()) {
        return ZocCaptureResponse::Fail("Open Serial Port", "No port supplied.");
    }
    const auto& comm = ZocSettings::Instance().device.comm;
    mPort.setPortName(portName.c_str());
    // The rate is read at each open so that a changed setting applies on the next connect.
    mPort.setBaudRate(int(comm.baudRate));
    mPort.setFlowControl(FlowNone);
    if (!mPort.open()) {
        // ZocDeviceAccess has already reported the permission problem, so a Told response prevents
        // a second dialog.
        if (mPort.getLastError() == ErrorAccessDenied) {
            ZocDeviceAccess::Report(portName, "serial port", EACCES);
            return ZocCaptureResponse::Told(ZocDeviceAccess::kTitle,
                                            ZocDeviceAccess::Message(portName, "serial port"));
        }
        return ZocCaptureResponse::Fail("Open Serial Port", "Failed to open serial port " + portName + ", " +
                                                                mPort.getLastErrorMsg());
    }
    if (comm.hardwareFlowControl && !mPort.setFlowControl(FlowHardware)) {
        // The line stays without flow control; the operator learns why
        // transfers may lose bytes.
        ZocLog::CommPort().Error("Failed to switch the serial port '%s' to hardware flow control",
                                 portName.c_str());
        ZocNotice::Toast(ZocNotice::Kind::Warning, 6000,
                         "Hardware flow control could not be enabled on " + portName);
    }
    mUnplugged = false;
    ZocDeviceAccess::Opened(portName);
    ZocLog::CommPort().Info("The serial port '%s' is opened", portName.c_str());
    ZocToviMsg::ResetTicks();
    ZocGlobals::infoRequestTicks = ZocToviMsg::NowTicks();
    ZocToviMsg::PushPacket(ZoMsg::Type::TxFrameRateFactor, uint32_t(ZocGlobals::txFrameFactor.load()));
    // The listener is attached last, so no data is delivered before the tick reset and the initial
    // packet.
    mPort.connectReadEvent(this);
    return ZocCaptureResponse::Ok();
}

// The listener is detached first, so no read event arrives while the port closes.
void ZocCommPort::Close() {
    mPort.disconnectReadEvent();
    if (mPort.isOpen()) {
        mPort.close();
        ZocLog::CommPort().Info("The serial port is closed");
    }
}

// The name is copied before Close, because Open takes it by reference and calls Close itself.
ZocCaptureResponse ZocCommPort::ReOpen() {
    const std::string name = mPort.getPortName();
    Close();
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
    return Open(name);
}

// Reports false after an unplug even while the descriptor is still open; only the next Open clears
// the flag.
bool ZocCommPort::IsOpened() {
    return mPort.isOpen() && !mUnplugged;
}

int ZocCommPort::Read(void* bytes, int length) {
    const int result = mPort.readData(bytes, length);
    if (result < 0) {
        ZocLog::CommPort().Error("Failed to read, error %ld", long(-result));
    }
    return result;
}

int ZocCommPort::Write(const void* bytes, int length) {
    if (mUnplugged) {
        return -1; // reported once; the session closes the port
    }
    const int result = mPort.writeData(bytes, length);
    // A result below 1 includes 0, a stalled line with nothing sent. The device path is then
    // checked for existence, through the hook when one is set.
    if (result < 1) {
        const std::string path = mPort.getPortName();
        const bool exists =
            unplugHooks.isCommExist ? unplugHooks.isCommExist(path) : ZocToviDeviceInfo::IsCommExist(path);
        if (!exists) {
            mUnplugged = true;
            ZocLog::System().Info("The connected Tovi was un-plugged, to disconnect...");
            ZocNotice::Toast(ZocNotice::Kind::Warning, 3000, "The connected Tovi was un-plugged");
            if (unplugHooks.disconnectUnplugged) {
                unplugHooks.disconnectUnplugged();
            }
        }
    }
    return result;
}

// Drains at most the announced count in chunks of kReadChunk. Bytes beyond that count stay in the
// ring until the next event.
void ZocCommPort::onReadEvent(const char*, unsigned int readBufferLen) {
    long left = long(readBufferLen);
    while (left > 0) {
        const int got = Read(sReadBuffer, int(std::min<long>(left, kReadChunk)));
        if (got <= 0) {
            break; // announced bytes are gone (flushed): do not spin
        }
        ZocToviMsg::GetInput().OnDataReceived(sReadBuffer, size_t(got));
        left -= got;
    }
}
