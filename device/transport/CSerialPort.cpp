/*
 * Implements the CSerialPort facade by forwarding each call to the owned CSerialPortBase. When no
 * implementation is held, each call returns a fixed failure value instead. The default constructor
 * always creates a CSerialPortUnixBase, so only a null pointer given to the injecting constructor
 * leaves the facade empty. open and close map to openPort and closePort; every other call keeps
 * its name. Without an implementation, line settings fall back to ParityNone, DataBits8, StopOne
 * and FlowNone, counts and sizes to 0 or -1, and error queries to ErrorNullPointer.
 */
#include "device/transport/CSerialPort.h"

#include "device/transport/CSerialPortUnixBase.h"

// The Unix implementation is chosen here unconditionally.
CSerialPort::CSerialPort() : mImpl(std::make_unique<CSerialPortUnixBase>()) {}

// `impl` may be null; every later call then takes its fallback value.
CSerialPort::CSerialPort(std::unique_ptr<CSerialPortBase> impl) : mImpl(std::move(impl)) {}

// Destroying the facade destroys the owned implementation through CSerialPortBase's virtual
// destructor.
CSerialPort::~CSerialPort() = default;

// Forwarding with the failure value used when there is no implementation.
#define ZT_FORWARD(fallback, call)                                                                           \
    do {                                                                                                     \
        if (!mImpl) {                                                                                        \
            return fallback;                                                                                 \
        }                                                                                                    \
        return mImpl->call;                                                                                  \
    } while (0)

void CSerialPort::init(const char* portName, int baudRate, Parity parity, DataBits dataBits,
                       StopBits stopbits, FlowControl flowControl, unsigned int readBufferSize) {
    // The empty first argument makes the fallback a bare `return;`, which is valid in a void
    // method, and returning the forwarded void call is valid too.
    ZT_FORWARD(, init(portName, baudRate, parity, dataBits, stopbits, flowControl, readBufferSize));
}
void CSerialPort::setOperateMode(OperateMode operateMode) {
    ZT_FORWARD(, setOperateMode(operateMode));
}
bool CSerialPort::open() {
    ZT_FORWARD(false, openPort());
}
void CSerialPort::close() {
    ZT_FORWARD(, closePort());
}
bool CSerialPort::isOpen() {
    ZT_FORWARD(false, isOpen());
}
int CSerialPort::connectReadEvent(CSerialPortListener* listener) {
    // Without an implementation, the listener is not stored anywhere, so no read events will
    // arrive.
    ZT_FORWARD(ErrorNullPointer, connectReadEvent(listener));
}
int CSerialPort::disconnectReadEvent() {
    ZT_FORWARD(ErrorNullPointer, disconnectReadEvent());
}
unsigned int CSerialPort::getReadBufferUsedLen() {
    ZT_FORWARD(0, getReadBufferUsedLen());
}
int CSerialPort::readData(void* data, int size) {
    // The -1 fallback matches the implementation's own failure value, so a caller cannot tell a
    // missing implementation from a failed read.
    ZT_FORWARD(-1, readData(data, size));
}
int CSerialPort::readAllData(void* data, int size) {
    ZT_FORWARD(-1, readAllData(data, size));
}
int CSerialPort::readLineData(void* data, int size) {
    ZT_FORWARD(-1, readLineData(data, size));
}
int CSerialPort::writeData(const void* data, int size) {
    // Returns -1 as a failed write would, so nothing is sent and no count is reported.
    ZT_FORWARD(-1, writeData(data, size));
}
void CSerialPort::setDebugModel(bool isDebug) {
    ZT_FORWARD(, setDebugModel(isDebug));
}
void CSerialPort::setReadIntervalTimeout(unsigned int msecs) {
    ZT_FORWARD(, setReadIntervalTimeout(msecs));
}
unsigned int CSerialPort::getReadIntervalTimeout() {
    ZT_FORWARD(0, getReadIntervalTimeout());
}
void CSerialPort::setMinByteReadNotify(unsigned int minByteReadNotify) {
    ZT_FORWARD(, setMinByteReadNotify(minByteReadNotify));
}
unsigned int CSerialPort::getMinByteReadNotify() {
    ZT_FORWARD(0, getMinByteReadNotify());
}
void CSerialPort::setByteReadBufferFullNotify(unsigned int byteReadBufferFullNotify) {
    ZT_FORWARD(, setByteReadBufferFullNotify(byteReadBufferFullNotify));
}
unsigned int CSerialPort::getByteReadBufferFullNotify() {
    ZT_FORWARD(0, getByteReadBufferFullNotify());
}
bool CSerialPort::flushBuffers() {
    ZT_FORWARD(false, flushBuffers());
}
bool CSerialPort::flushReadBuffers() {
    ZT_FORWARD(false, flushReadBuffers());
}
bool CSerialPort::flushWriteBuffers() {
    ZT_FORWARD(false, flushWriteBuffers());
}
int CSerialPort::getLastError() const {
    // With no implementation this stays ErrorNullPointer; clearError then does nothing and cannot
    // reset it.
    ZT_FORWARD(ErrorNullPointer, getLastError());
}
const char* CSerialPort::getLastErrorMsg() const {
    // ErrorText gives the same fixed text that the code ErrorNullPointer maps to, so the code and
    // message agree.
    ZT_FORWARD(CSerialPortBase::ErrorText(ErrorNullPointer), getLastErrorMsg());
}
void CSerialPort::clearError() {
    ZT_FORWARD(, clearError());
}
void CSerialPort::setPortName(const char* portName) {
    ZT_FORWARD(, setPortName(portName));
}
const char* CSerialPort::getPortName() const {
    ZT_FORWARD("", getPortName());
}
void CSerialPort::setBaudRate(int baudRate) {
    ZT_FORWARD(, setBaudRate(baudRate));
}
int CSerialPort::getBaudRate() const {
    // -1 cannot be mistaken for a configured baud rate.
    ZT_FORWARD(-1, getBaudRate());
}
void CSerialPort::setParity(Parity parity) {
    ZT_FORWARD(, setParity(parity));
}
Parity CSerialPort::getParity() const {
    ZT_FORWARD(ParityNone, getParity());
}
void CSerialPort::setDataBits(DataBits dataBits) {
    ZT_FORWARD(, setDataBits(dataBits));
}
DataBits CSerialPort::getDataBits() const {
    ZT_FORWARD(DataBits8, getDataBits());
}
void CSerialPort::setStopBits(StopBits stopbits) {
    ZT_FORWARD(, setStopBits(stopbits));
}
StopBits CSerialPort::getStopBits() const {
    ZT_FORWARD(StopOne, getStopBits());
}
bool CSerialPort::setFlowControl(FlowControl flowControl) {
    // False here reads the same as a refused change by an open device.
    ZT_FORWARD(false, setFlowControl(flowControl));
}
FlowControl CSerialPort::getFlowControl() const {
    ZT_FORWARD(FlowNone, getFlowControl());
}
void CSerialPort::setReadBufferSize(unsigned int size) {
    ZT_FORWARD(, setReadBufferSize(size));
}
unsigned int CSerialPort::getReadBufferSize() const {
    // A size of 0 reports the missing implementation rather than the 4096 default of init.
    ZT_FORWARD(0, getReadBufferSize());
}
void CSerialPort::setDtr(bool set) {
    ZT_FORWARD(, setDtr(set));
}
void CSerialPort::setRts(bool set) {
    ZT_FORWARD(, setRts(set));
}
