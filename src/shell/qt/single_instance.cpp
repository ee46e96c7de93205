#include "shell/qt/single_instance.hpp"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QLocalServer>
#include <QLocalSocket>
#include <QLockFile>
#include <QPointer>
#include <QStandardPaths>
#include <QTimer>
#include <algorithm>
#include <optional>
#include <thread>

#include "app/log.hpp"
#include "platform/platform.hpp"

#ifndef _WIN32
#include <unistd.h>
#endif

namespace qrv::shell::qt {

namespace {

using Clock = std::chrono::steady_clock;
using std::chrono::milliseconds;

// A hand-over message is a few arguments and a folder; anything longer is not one of ours.
constexpr qsizetype kMaxMessageBytes = 64 * 1024;
constexpr milliseconds kRetryEvery{100};
// A connection that has not sent a whole message by then is dropped.
constexpr int kConnectionLimitMs = 5000;
const QByteArray kAck = "ok\n";

// The per-user runtime folder (private to the user), else the per-user configuration folder.
QString lockFolder() {
  const QString runtime = QStandardPaths::writableLocation(QStandardPaths::RuntimeLocation);
  if (!runtime.isEmpty() && !platform::makePrivateDirs(runtime.toStdString())) return runtime;
  const QString config = QStandardPaths::writableLocation(QStandardPaths::GenericConfigLocation);
  if (config.isEmpty()) return {};
  const QString dir = config + QStringLiteral("/Quorvel Attorney");
  if (!platform::makePrivateDirs(dir.toStdString())) return dir;
  return {};
}

QString serverName(const QString& folder, const QString& identifier) {
#ifdef _WIN32
  Q_UNUSED(folder);
  // A named pipe; UserAccessOption limits it to this user.
  return identifier + QLatin1Char('-') + qEnvironmentVariable("USERNAME");
#else
  const QString user = QString::number(::getuid());
  // A path in the user's private folder, where no other user can put a socket of their own.
  const QString path =
      folder + QLatin1Char('/') + identifier + QLatin1Char('-') + user + QStringLiteral(".sock");
  if (QFile::encodeName(path).size() < 100) return path;  // a socket path holds 107 bytes
  return identifier + QLatin1Char('-') + user;
#endif
}

int msUntil(Clock::time_point deadline) {
  const auto left = std::chrono::duration_cast<milliseconds>(deadline - Clock::now()).count();
  return static_cast<int>(std::clamp<long long>(left, 1, 60000));
}

struct HandOver {
  std::vector<std::string> args;
  std::string workingFolder;
};

QByteArray handOverMessage(int argc, char** argv) {
  QStringList args;
  for (int i = 1; i < argc; ++i) args << QString::fromLocal8Bit(argv[i]);
  const QJsonObject o{{QStringLiteral("args"), QJsonArray::fromStringList(args)},
                      {QStringLiteral("cwd"), QDir::currentPath()}};
  return QJsonDocument(o).toJson(QJsonDocument::Compact) + '\n';
}

std::optional<HandOver> parseHandOver(const QByteArray& line) {
  QJsonParseError err{};
  const QJsonDocument doc = QJsonDocument::fromJson(line, &err);
  if (err.error != QJsonParseError::NoError || !doc.isObject()) return std::nullopt;
  const QJsonObject o = doc.object();
  if (!o.value(QStringLiteral("args")).isArray() || !o.value(QStringLiteral("cwd")).isString())
    return std::nullopt;
  HandOver h;
  for (const auto& a : o.value(QStringLiteral("args")).toArray()) {
    if (!a.isString()) return std::nullopt;
    h.args.push_back(a.toString().toStdString());
  }
  h.workingFolder = o.value(QStringLiteral("cwd")).toString().toStdString();
  return h;
}

// One attempt to hand over to the running copy: true once it acknowledged.
bool handOverOnce(const QString& name, const QByteArray& message, Clock::time_point deadline) {
  QLocalSocket socket;
  socket.connectToServer(name);
  if (!socket.waitForConnected(msUntil(deadline))) return false;
  socket.write(message);
  if (!socket.waitForBytesWritten(msUntil(deadline))) return false;
  QByteArray answer;
  while (!answer.contains('\n') && answer.size() < 16) {
    if (!socket.waitForReadyRead(msUntil(deadline))) return false;
    answer += socket.readAll();
  }
  return answer.startsWith(kAck);
}

}  // namespace

struct SingleInstanceGuard::Impl {
  SingleInstanceOptions options;
  QString serverName;
  std::unique_ptr<QLockFile> lock;
  QPointer<QLocalServer> server;  // owned by the application object

  bool take() { return lock->tryLock(0); }

  void serve(QLocalSocket* socket) {
    QObject::connect(socket, &QLocalSocket::disconnected, socket, &QObject::deleteLater);
    QTimer::singleShot(kConnectionLimitMs, socket, [socket] {
      socket->abort();
      socket->deleteLater();
    });
    auto buffer = std::make_shared<QByteArray>();
    auto callback = options.onSecondInstance;
    QObject::connect(socket, &QLocalSocket::readyRead, socket, [socket, buffer, callback] {
      buffer->append(socket->read(kMaxMessageBytes + 1 - buffer->size()));
      const qsizetype nl = buffer->indexOf('\n');
      if (nl < 0 && buffer->size() <= kMaxMessageBytes) return;
      const auto handOver = nl < 0 ? std::nullopt : parseHandOver(buffer->left(nl));
      if (!handOver) {
        socket->abort();
        socket->deleteLater();
        return;
      }
      buffer->clear();
      socket->write(kAck);
      socket->disconnectFromServer();
      if (callback) callback(handOver->args, handOver->workingFolder);
    });
  }
};

SingleInstanceGuard::SingleInstanceGuard(SingleInstanceOptions options)
    : impl_(std::make_unique<Impl>()) {
  impl_->options = std::move(options);
}

SingleInstanceGuard::~SingleInstanceGuard() = default;

Result<SingleInstanceGuard::Claim> SingleInstanceGuard::claim(int argc, char** argv) {
  const QString folder = lockFolder();
  if (folder.isEmpty()) {
    log::line("[instance] no folder for the single-instance lock; starting without it");
    return Claim::Held;
  }
  const QString id = QString::fromStdString(impl_->options.identifier);
  impl_->serverName = serverName(folder, id);
  impl_->lock =
      std::make_unique<QLockFile>(folder + QLatin1Char('/') + id + QStringLiteral(".lock"));
  // Only a lock whose owner has gone is stale, however long a copy has been running.
  impl_->lock->setStaleLockTime(0);

  if (impl_->options.relaunched) {
    const auto until = Clock::now() + impl_->options.relaunchLockWait;
    while (!impl_->take() && impl_->lock->error() == QLockFile::LockFailedError &&
           Clock::now() < until)
      std::this_thread::sleep_for(kRetryEvery);
    if (impl_->lock->isLocked()) return Claim::Held;
  } else if (impl_->take()) {
    return Claim::Held;
  }
  if (impl_->lock->error() != QLockFile::LockFailedError) {
    log::logf("[instance] the single-instance lock %s could not be made; starting without it",
              impl_->lock->fileName().toUtf8().constData());
    impl_->lock.reset();
    return Claim::Held;
  }

  // Another copy runs. Its server opens only after its application object exists, so a copy
  // that is still starting is tried again; one that is ending leaves the lock to us.
  const QByteArray message = handOverMessage(argc, argv);
  const auto until = Clock::now() + impl_->options.handOverLimit;
  while (Clock::now() < until) {
    if (handOverOnce(impl_->serverName, message, until)) return Claim::HandedOver;
    if (impl_->take()) return Claim::Held;
    std::this_thread::sleep_for(kRetryEvery);
  }
  return Error{"another copy of the app is running but did not answer"};
}

void SingleInstanceGuard::listen() {
  if (!impl_->lock || !impl_->lock->isLocked() || !qApp) return;
  // We hold the lock, so a socket left behind belongs to a copy that is gone.
  QLocalServer::removeServer(impl_->serverName);
  auto owned = std::make_unique<QLocalServer>();
  owned->setSocketOptions(QLocalServer::UserAccessOption);
  if (!owned->listen(impl_->serverName)) {
    log::logf("[instance] copies started later cannot reach this one: %s",
              owned->errorString().toUtf8().constData());
    return;
  }
  // The application object owns it from here: it goes before the application does.
  owned->setParent(qApp);
  QLocalServer* server = owned.release();
  impl_->server = server;
  QObject::connect(server, &QLocalServer::newConnection, server, [impl = impl_.get(), server] {
    while (QLocalSocket* socket = server->nextPendingConnection()) impl->serve(socket);
  });
}

}  // namespace qrv::shell::qt
