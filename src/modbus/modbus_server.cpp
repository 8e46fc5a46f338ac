/*
 * Answers Modbus TCP clients through libmodbus from a copy of the station's state. One accepting
 * thread opens the listening socket, retries while that fails, and gives each admitted client its
 * own thread, libmodbus context and register map. The station puts its state in through update();
 * for each request answer() copies it under a mutex, fills the client's map and lets libmodbus
 * reply. A coil write switches nothing here: it becomes a switchRequested signal, and coils read
 * back the new state only once the station sets an image that has it. Destroying the server stops
 * and joins these threads.
 */
#include "modbus/modbus_server.h"

#include <arpa/inet.h>
#include <modbus.h>
#include <netdb.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <poll.h>
#include <pthread.h>
#include <signal.h>
#include <sys/eventfd.h>
#include <sys/socket.h>
#include <unistd.h>

#include <array>
#include <atomic>
#include <cerrno>
#include <cstring>
#include <list>
#include <mutex>
#include <thread>

namespace {

using Address = std::array<std::uint8_t, 16>;

// Both fields stay empty or zero for a family other than IPv4 and IPv6.
struct Peer {
    Address address{};  // IPv4 in its mapped form, as ClientNetwork holds it
    QString text;       // 10.0.0.5, fd00::1
};

Peer peerOf(const sockaddr_storage& storage) {
    Peer peer;
    char text[INET6_ADDRSTRLEN] = {};
    if (storage.ss_family == AF_INET) {
        const auto& v4 = reinterpret_cast<const sockaddr_in&>(storage);
        peer.address[10] = peer.address[11] = 0xff;
        std::memcpy(&peer.address[12], &v4.sin_addr, 4);
        inet_ntop(AF_INET, &v4.sin_addr, text, sizeof text);
    } else if (storage.ss_family == AF_INET6) {
        const auto& v6 = reinterpret_cast<const sockaddr_in6&>(storage);
        std::memcpy(peer.address.data(), &v6.sin6_addr, 16);
        // A listener on [::] reports an IPv4 client as ::ffff:a.b.c.d. Printing the last four
        // bytes alone gives the same text as an IPv4 listener would, so switchRequested names a
        // client alike either way.
        if (IN6_IS_ADDR_V4MAPPED(&v6.sin6_addr)) {
            inet_ntop(AF_INET, &v6.sin6_addr.s6_addr[12], text, sizeof text);
        } else {
            inet_ntop(AF_INET6, &v6.sin6_addr, text, sizeof text);
        }
    }
    peer.text = QString::fromLatin1(text);
    return peer;
}

// A listening socket on the settings' address, or -1 and why not.
int listenOn(const ModbusSettings& settings, QString& problem) {
    addrinfo hints{};
    // A host name may resolve to several addresses of both families. They are tried in turn and
    // the first that can be bound and listened on is kept, so only one socket results.
    hints.ai_family = AF_UNSPEC;
    hints.ai_socktype = SOCK_STREAM;
    hints.ai_flags = AI_PASSIVE | AI_NUMERICSERV;
    addrinfo* found = nullptr;
    const int resolved = getaddrinfo(settings.host.toUtf8().constData(),
                                     QByteArray::number(settings.port).constData(), &hints, &found);
    if (resolved != 0) {
        problem = QString::fromLocal8Bit(gai_strerror(resolved));
        return -1;
    }
    int listening = -1;
    for (const addrinfo* candidate = found; candidate != nullptr && listening < 0;
         candidate = candidate->ai_next) {
        const int fd = socket(candidate->ai_family, candidate->ai_socktype | SOCK_CLOEXEC,
                              candidate->ai_protocol);
        if (fd < 0) {
            problem = QString::fromLocal8Bit(std::strerror(errno));
            continue;
        }
        const int on = 1;
        const int off = 0;
        // Lets the port be bound again after a restart while connections of the earlier process
        // still linger in TIME_WAIT.
        setsockopt(fd, SOL_SOCKET, SO_REUSEADDR, &on, sizeof on);
        if (candidate->ai_family == AF_INET6) {
            // [::] means every interface, IPv4 ones too.
            setsockopt(fd, IPPROTO_IPV6, IPV6_V6ONLY, &off, sizeof off);
        }
        if (bind(fd, candidate->ai_addr, candidate->ai_addrlen) == 0 &&
            listen(fd, SOMAXCONN) == 0) {
            listening = fd;
            break;
        }
        // Overwritten by each failing candidate, so the caller sees the last one's reason. It may
        // also be left set when a later candidate succeeds; the returned descriptor alone tells
        // success.
        problem = QString::fromLocal8Bit(std::strerror(errno));
        if (errno == EACCES && settings.port < 1024) {
            problem += QStringLiteral(" (a port below 1024 needs CAP_NET_BIND_SERVICE)");
        }
        close(fd);
    }
    freeaddrinfo(found);
    return listening;
}

// Server threads take no signals: those go to the event thread, which handles them.
void leaveSignalsToEventThread() {
    sigset_t all;
    sigfillset(&all);
    pthread_sigmask(SIG_BLOCK, &all, nullptr);
}

// Coil i becomes bit i: with only coils 0 and 3 on, the word is 0x0009. Only the lowest bit of
// each byte counts, so a byte holding kUnwritten reads as 0; writeCoils masks such coils out by
// its range.
std::uint16_t wordOf(const std::uint8_t* bits) {
    std::uint16_t word = 0;
    for (int i = 0; i < 16; ++i) {
        word |= std::uint16_t((bits[i] & 1u) << i);
    }
    return word;
}

// The inverse of wordOf: libmodbus keeps one byte per coil or discrete input, so `bits` must have
// room for 16 bytes.
void setBits(std::uint8_t* bits, std::uint16_t word) {
    for (int i = 0; i < 16; ++i) {
        bits[i] = (word >> i) & 1u;
    }
}

// Not a coil state libmodbus writes: marks the coils of a write that it did not carry out.
constexpr std::uint8_t kUnwritten = 0xAA;

// The MBAP header: transaction (2), protocol 0 (2), length of what follows (2), unit id (1).
constexpr int kMbapLength = 7;
// The unit id and the largest PDU: 1 + 253. With the six bytes before them that makes the 260 of a
// full Modbus TCP frame.
constexpr int kMaxMbapFollowing = 254;

}  // namespace

// Holds the threads and the state they share, away from the header. The accepting thread owns the
// listening socket and the client list; client threads touch only their own Client, the image
// under its mutex, the wake descriptor and the stop flag.
class ModbusServer::Threads {
  public:
    Threads(ModbusServer& owner, const ModbusSettings& settings,
            std::chrono::steady_clock::time_point started, std::chrono::milliseconds idleTimeout,
            std::chrono::milliseconds listenRetry)
        : owner_(owner),
          settings_(settings),
          started_(started),
          idleTimeout_(idleTimeout),
          listenRetry_(listenRetry),
          wake_(eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK)) {}

    // The flag must be set before the wake, or the accepting thread could wake, find it clear and
    // go back to waiting. Joining that thread also covers the clients, which it joins before it
    // ends. Only then can wake_ be closed, since client threads write to it as their last step.
    ~Threads() {
        stopping_ = true;
        wake();
        if (acceptor_.joinable()) {
            acceptor_.join();
        }
        close(wake_);
    }

    // A second call does nothing while the thread exists, so there is one accepting thread at
    // most.
    void start() {
        if (!acceptor_.joinable()) {
            acceptor_ = std::thread([this] { acceptLoop(); });
        }
    }

    // The image and the base for comparing writes change under one lock, so no write is compared
    // with a mix of old and new. Each update drops what earlier writes asked for and takes the
    // station's output word as the new base.
    void update(const ModbusImage& image) {
        const std::lock_guard lock(imageMutex_);
        image_ = image;
        requestedOutputs_ = image.outputWord;
    }
    ModbusImage image() const {
        const std::lock_guard lock(imageMutex_);
        return image_;
    }

  private:
    // The descriptor is set before the thread starts and closed only after it is joined. `done`
    // tells the accepting thread that the join will not hold it up for long.
    struct Client {
        int fd = -1;
        std::thread thread;
        std::atomic<bool> done{false};
    };

    // Adds to the eventfd's counter, which stays readable until read. A wake sent before the other
    // thread reaches poll is therefore not lost, and several in a row count as one.
    void wake() {
        const std::uint64_t one = 1;
        [[maybe_unused]] const ssize_t written = write(wake_, &one, sizeof one);
    }

    // Waits until woken or `timeout` passes (forever for a negative one); true when `fd` is
    // readable.
    bool waitFor(int fd, int timeoutMs) {
        // The wake descriptor comes first, so that a negative `fd` is left out by polling one
        // entry instead of two.
        pollfd fds[2] = {{wake_, POLLIN, 0}, {fd, POLLIN, 0}};
        if (poll(fds, fd < 0 ? 1 : 2, timeoutMs) <= 0) {
            return false;
        }
        // Reading sets the counter back to zero; left alone, it would make every later poll return
        // at once.
        if (fds[0].revents != 0) {
            std::uint64_t count = 0;
            [[maybe_unused]] const ssize_t read = ::read(wake_, &count, sizeof count);
        }
        return fd >= 0 && (fds[1].revents & POLLIN) != 0;
    }

    // Each pass first reaps finished clients, then makes sure there is a listening socket, then
    // waits. A client's end, a new connection and the destructor all end that wait.
    void acceptLoop() {
        leaveSignalsToEventThread();
        int listening = -1;
        QString lastProblem;
        while (!stopping_) {
            reapClients();
            if (listening < 0) {
                QString problem;
                listening = listenOn(settings_, problem);
                if (listening < 0) {
                    // The retry repeats the same failure every interval, so it is told only when
                    // its text differs from the last one told. An outage whose reason changes is
                    // told again.
                    if (problem != lastProblem) {
                        emit owner_.told(
                            QStringLiteral("Modbus TCP: cannot listen on %1: %2; trying again "
                                           "every %3 s")
                                .arg(settings_.listen, problem)
                                .arg(std::chrono::duration_cast<std::chrono::seconds>(listenRetry_)
                                         .count()),
                            NoticeKind::Problem);
                        lastProblem = problem;
                    }
                    // Only the wake descriptor is watched here, so the destructor need not sit out
                    // the retry interval.
                    waitFor(-1, int(listenRetry_.count()));
                    continue;
                }
                // Set only if a failure was told before, so a first attempt that succeeds stays
                // silent.
                if (!lastProblem.isEmpty()) {
                    emit owner_.told(
                        QStringLiteral("Modbus TCP: listening on %1").arg(settings_.listen),
                        NoticeKind::Information);
                    lastProblem.clear();
                }
            }
            if (waitFor(listening, -1)) {
                acceptClient(listening);
            }
        }
        if (listening >= 0) {
            close(listening);
        }
        // Client threads may be blocked in modbus_receive. Shutting the socket down ends that
        // read, while the descriptor stays open so that its number cannot be reused under a
        // running thread; reapClients closes it after the join.
        for (Client& client : clients_) {
            shutdown(client.fd, SHUT_RDWR);
        }
        reapClients(true);
    }

    void acceptClient(int listening) {
        sockaddr_storage address{};
        socklen_t length = sizeof address;
        const int fd =
            accept4(listening, reinterpret_cast<sockaddr*>(&address), &length, SOCK_CLOEXEC);
        if (fd < 0) {
            return;
        }
        const Peer peer = peerOf(address);
        // An empty list admits nobody, and a network with prefix length 0 admits everybody.
        const bool allowed = std::any_of(
            settings_.allowedClients.begin(), settings_.allowedClients.end(),
            [&](const ClientNetwork& network) { return network.contains(peer.address); });
        // A refused client sees its connection accepted and closed at once. The size counts
        // clients that have ended but are not yet reaped; acceptLoop reaps before each wait to
        // keep that short.
        if (!allowed || int(clients_.size()) >= kMaxClients) {
            close(fd);
            return;
        }
        const int on = 1;
        // Replies are small, and without this they could be held back to be joined with later
        // data.
        setsockopt(fd, IPPROTO_TCP, TCP_NODELAY, &on, sizeof on);
        // The thread keeps a reference to this element, which a std::list leaves in place while
        // others are added or erased; a vector could move it.
        Client& client = clients_.emplace_back();
        client.fd = fd;
        client.thread = std::thread([this, &client, peer] {
            leaveSignalsToEventThread();
            serve(client.fd, peer);
            // Set after the last use of the socket, and before the wake, so that the accepting
            // thread finds it set when it looks.
            client.done = true;
            wake();
        });
    }

    // Joins and closes the clients that are done, or with `all` every one, waiting for those still
    // running. With `all`, their sockets must have been shut down first, or the join could last
    // until the idle timeout.
    void reapClients(bool all = false) {
        for (auto client = clients_.begin(); client != clients_.end();) {
            if (!all && !client->done) {
                ++client;
                continue;
            }
            client->thread.join();
            close(client->fd);
            client = clients_.erase(client);
        }
    }

    void serve(int fd, const Peer& peer) {
        // The context opens no connection of its own: it is given the accepted socket below.
        // Context and map belong to this thread alone, so replies need no lock.
        modbus_t* context = modbus_new_tcp_pi(nullptr, "502");
        // 16 coils, 16 discrete inputs, no holding registers and the image's input registers.
        // libmodbus refuses addresses past these sizes.
        modbus_mapping_t* map = modbus_mapping_new(16, 16, 0, kInputRegisters);
        if (context == nullptr || map == nullptr) {
            modbus_mapping_free(map);
            modbus_free(context);
            return;
        }
        modbus_set_socket(context, fd);
        const auto idle = std::chrono::duration_cast<std::chrono::microseconds>(idleTimeout_);
        // Seconds and the remaining microseconds are passed apart: 1500 ms becomes 1 and 500000.
        modbus_set_indication_timeout(context, std::uint32_t(idle.count() / 1000000),
                                      std::uint32_t(idle.count() % 1000000));
        // libmodbus waits this long before it answers a request of a wrong quantity (and drops
        // what else came); its default of 0.5 s would hold up the client's next question.
        modbus_set_response_timeout(context, 0, 1000);
        std::uint8_t request[MODBUS_TCP_MAX_ADU_LENGTH];
        while (!stopping_) {
            // Ends at the client's close, its silence for the idle timeout, or a frame libmodbus
            // cannot read.
            const int length = modbus_receive(context, request);
            if (length < 0 || !framedWhole(fd, request, length)) {
                break;
            }
            if (length > 0 && servedUnit(request[kMbapLength - 1])) {
                answer(context, request, length, *map, peer);
            }
        }
        modbus_mapping_free(map);
        modbus_free(context);  // leaves the socket to reapClients
    }

    // libmodbus sizes a request by its function code. The MBAP length must agree, or the stream
    // has lost its framing and what follows would be read as requests (writes among them).
    // Only an unknown function's data, which libmodbus cannot size, is read past and answered.
    bool framedWhole(int fd, const std::uint8_t* request, int length) {
        if (length < kMbapLength + 1 || request[2] != 0 || request[3] != 0) {
            return false;
        }
        const int following = (request[4] << 8) | request[5];
        // The MBAP length counts from the unit id, the last of the seven header bytes, so six
        // bytes are taken off. A read of coils is 12 bytes in all and must announce 6.
        const int read = length - (kMbapLength - 1);
        if (following == read) {
            return true;
        }
        // A frame that announces less than was read, or more than a frame may hold, ends the
        // connection, as does a wrong length for a function libmodbus can size.
        if (following < read || following > kMaxMbapFollowing || knownFunction(request[7])) {
            return false;
        }
        // For example, an unknown function of which libmodbus read 8 bytes, with a length of 5,
        // has 5 - 2 = 3 bytes still to come. Dropping them leaves the next request at the start of
        // the stream.
        return discard(fd, following - read);
    }

    // The functions whose length libmodbus knows, not those the server carries out: answer()
    // refuses several of them.
    static bool knownFunction(std::uint8_t function) {
        switch (function) {
            case MODBUS_FC_READ_COILS:
            case MODBUS_FC_READ_DISCRETE_INPUTS:
            case MODBUS_FC_READ_HOLDING_REGISTERS:
            case MODBUS_FC_READ_INPUT_REGISTERS:
            case MODBUS_FC_WRITE_SINGLE_COIL:
            case MODBUS_FC_WRITE_SINGLE_REGISTER:
            case MODBUS_FC_READ_EXCEPTION_STATUS:
            case MODBUS_FC_WRITE_MULTIPLE_COILS:
            case MODBUS_FC_WRITE_MULTIPLE_REGISTERS:
            case MODBUS_FC_REPORT_SLAVE_ID:
            case MODBUS_FC_MASK_WRITE_REGISTER:
            case MODBUS_FC_WRITE_AND_READ_REGISTERS:
                return true;
            default:
                return false;
        }
    }

    // Reads and drops `count` bytes that are due now, waiting for them as libmodbus waits
    // between the bytes of a frame.
    bool discard(int fd, int count) {
        // Large enough for any count: framedWhole has already limited the announced length to this
        // size and takes off what was read.
        std::uint8_t sink[kMaxMbapFollowing];
        while (count > 0) {
            pollfd readable{fd, POLLIN, 0};
            if (poll(&readable, 1, 500) <= 0) {
                return false;
            }
            // May return fewer bytes than asked for, so the loop goes on until the count is used
            // up. Zero means the client closed.
            const ssize_t read = recv(fd, sink, std::size_t(count), MSG_DONTWAIT);
            if (read <= 0) {
                return false;
            }
            count -= int(read);
        }
        return true;
    }

    // This unit, and 0 and 255, which clients use for "whoever is at the other end".
    bool servedUnit(std::uint8_t unit) const {
        return unit == settings_.unitId || unit == 0 || unit == 255;
    }

    // Registers of 32-bit values take the high word first: 70000 seconds become 1 and 4464. The
    // order of the array is the register address clients use.
    void fill(modbus_mapping_t& map, const ModbusImage& image) const {
        setBits(map.tab_bits, image.outputWord);
        setBits(map.tab_input_bits, image.inputWord);
        const auto seconds = std::uint32_t(std::chrono::duration_cast<std::chrono::seconds>(
                                               std::chrono::steady_clock::now() - started_)
                                               .count());
        const std::uint16_t registers[kInputRegisters] = {
            image.inputWord,
            image.outputWord,
            image.quality,
            image.trouble,
            image.unacknowledgedAlarms,
            image.activeAlarms,
            std::uint16_t(seconds >> 16),
            std::uint16_t(seconds & 0xFFFF),
            std::uint16_t(image.lastSeq >> 16),
            std::uint16_t(image.lastSeq & 0xFFFF),
        };
        std::copy(std::begin(registers), std::end(registers), map.tab_input_registers);
    }

    void answer(modbus_t* context, const std::uint8_t* request, int length, modbus_mapping_t& map,
                const Peer& peer) {
        // One copy serves the whole request, so bits, registers and the check of manual channels
        // come from the same moment even if update() runs meanwhile.
        const ModbusImage image = this->image();
        fill(map, image);
        switch (request[kMbapLength]) {
            case MODBUS_FC_READ_COILS:
            case MODBUS_FC_READ_INPUT_REGISTERS:
                modbus_reply(context, request, length, &map);
                return;
            case MODBUS_FC_READ_DISCRETE_INPUTS:
                // Before the first good read the input word is only its initial 0, which a client
                // could not tell from sixteen inputs that are off.
                if (image.inputValid) {
                    modbus_reply(context, request, length, &map);
                } else {
                    modbus_reply_exception(context, request,
                                           MODBUS_EXCEPTION_SLAVE_OR_SERVER_FAILURE);
                }
                return;
            case MODBUS_FC_WRITE_SINGLE_COIL:
            case MODBUS_FC_WRITE_MULTIPLE_COILS:
                writeCoils(context, request, length, map, image, peer);
                return;
            default:
                replyIllegalFunction(context, request);
        }
    }

    // libmodbus marks an exception by adding 0x80 to the function code, which for a code of 0x80
    // and above gives another function's code (0x80 becomes 0x00). Those codes already carry the
    // mark and are answered as they came.
    static void replyIllegalFunction(modbus_t* context, const std::uint8_t* request) {
        const std::uint8_t function = request[kMbapLength];
        if (function < 0x80) {
            modbus_reply_exception(context, request, MODBUS_EXCEPTION_ILLEGAL_FUNCTION);
            return;
        }
        // The transaction id is echoed so that the client can match the answer; the length 3
        // covers unit, function and exception code.
        const std::uint8_t reply[] = {request[0],
                                      request[1],
                                      0,
                                      0,
                                      0,
                                      3,
                                      request[kMbapLength - 1],
                                      function,
                                      MODBUS_EXCEPTION_ILLEGAL_FUNCTION};
        [[maybe_unused]] const ssize_t sent =
            send(modbus_get_socket(context), reply, sizeof reply, MSG_NOSIGNAL);
    }

    // Checks the write against the manual channels, lets libmodbus apply it to this client's map
    // and reply, then works out which channels to ask the station to switch. The client's reply
    // thus goes out before the request to the station and does not confirm the switching.
    void writeCoils(modbus_t* context, const std::uint8_t* request, int length,
                    modbus_mapping_t& map, const ModbusImage& image, const Peer& peer) {
        if (!settings_.writes) {
            modbus_reply_exception(context, request, MODBUS_EXCEPTION_ILLEGAL_FUNCTION);
            return;
        }
        const std::uint8_t* pdu = request + kMbapLength;
        const int first = (pdu[1] << 8) | pdu[2];
        // A single-coil write carries a value where a multiple write carries its quantity.
        const int count = pdu[0] == MODBUS_FC_WRITE_SINGLE_COIL ? 1 : (pdu[3] << 8) | pdu[4];
        std::uint16_t range = 0;
        // Cut off at 16, since the client may name any address. A write from coil 16 up gives an
        // empty range and is left to libmodbus to refuse.
        for (int coil = first; coil < std::min(first + count, 16); ++coil) {
            range |= std::uint16_t(1u << coil);
        }
        // One coil that is not manual refuses the whole write. With manual channels 0x000F, coils
        // 3 and 4 give range 0x0018, and bit 4 (0x0010) is left over.
        if ((range & ~image.manualChannels) != 0) {
            modbus_reply_exception(context, request, MODBUS_EXCEPTION_ILLEGAL_DATA_ADDRESS);
            return;
        }
        // libmodbus checks the rest (addresses past the map, quantity, values) and answers.
        for (int coil = 0; coil < 16; ++coil) {
            if ((range >> coil) & 1u) {
                map.tab_bits[coil] = kUnwritten;
            }
        }
        modbus_reply(context, request, length, &map);
        // libmodbus sets all coils of a write or none, so the first one tells. The mark survives a
        // refusal, such as coils 12 to 19 reaching past the map or a single coil with an invalid
        // value.
        if (range == 0 || map.tab_bits[first] == kUnwritten) {
            return;
        }
        const std::uint16_t written = wordOf(map.tab_bits);
        std::uint16_t changed = 0;
        {
            const std::lock_guard lock(imageMutex_);
            // Against what was asked since the station last set the image, so that a write that
            // undoes one the station has not yet carried out is not lost. Reads answer from the
            // image alone: what the station has switched.
            changed = (written ^ requestedOutputs_) & range;
            // Flips just the changed bits, so requests of other clients stay. From base 0, coil 3
            // on gives changed 0x0008 and base 0x0008; coil 3 off before the next update gives
            // 0x0008 again and is passed on too.
            requestedOutputs_ ^= changed;
        }
        // Emitted after the lock is released: a directly connected slot that called update() or
        // image() would otherwise lock the same mutex twice.
        const QString by = QStringLiteral("modbus ") + peer.text;
        for (int channel = 0; channel < 16; ++channel) {
            if ((changed >> channel) & 1u) {
                emit owner_.switchRequested(channel, (written >> channel) & 1u, by);
            }
        }
    }

    ModbusServer& owner_;
    // Constant after construction, so the threads read it without a lock.
    const ModbusSettings settings_;
    const std::chrono::steady_clock::time_point started_;
    const std::chrono::milliseconds idleTimeout_;
    const std::chrono::milliseconds listenRetry_;
    const int wake_;
    // Set once, by the destructor; the accepting thread and the client threads check it between
    // their waits.
    std::atomic<bool> stopping_{false};
    mutable std::mutex imageMutex_;
    ModbusImage image_;
    // The outputs as last set by the station plus the writes passed on since, shared by all
    // clients and guarded by imageMutex_.
    std::uint16_t requestedOutputs_ = 0;
    std::thread acceptor_;
    std::list<Client> clients_;  // the accepting thread's alone
};

// No thread runs and no socket is opened until start(), so signals can be connected before the
// first notice is told.
ModbusServer::ModbusServer(const ModbusSettings& settings,
                           std::chrono::steady_clock::time_point started, QObject* parent,
                           std::chrono::milliseconds idleTimeout,
                           std::chrono::milliseconds listenRetry)
    : QObject(parent),
      threads_(std::make_unique<Threads>(*this, settings, started, idleTimeout, listenRetry)) {}

// Defined here, where Threads is a complete type, as the unique_ptr needs. The threads are joined
// while the QObject base still exists, so a signal they emit until then has a live sender.
ModbusServer::~ModbusServer() = default;

void ModbusServer::start() {
    threads_->start();
}

void ModbusServer::update(const ModbusImage& image) {
    threads_->update(image);
}

ModbusImage ModbusServer::image() const {
    return threads_->image();
}

QString ModbusServer::listenProblem(const ModbusSettings& settings) {
    QString problem;
    const int fd = listenOn(settings, problem);
    if (fd >= 0) {
        close(fd);
        // A host with several addresses can leave the reason of one that failed before another
        // succeeded.
        problem.clear();
    }
    return problem;
}
