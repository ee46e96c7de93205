/*
 * Answers requests under the app's own scheme from assets held in memory. Registration has to come
 * first, as it gives these addresses a host part and the standing of a secure origin; each request
 * is then denied, reported as not found or answered from a read-only buffer.
 */
#include "shell/qt/scheme.hpp"

#include <QBuffer>
#include <QWebEngineUrlRequestJob>
#include <QWebEngineUrlScheme>

#include "shell/assets.hpp"

namespace qrv::shell::qt {

void registerAppScheme() {
  QWebEngineUrlScheme scheme(kScheme);
  scheme.setSyntax(QWebEngineUrlScheme::Syntax::Host);
  // Browsers offer camera and microphone capture to secure origins only.
  scheme.setFlags(QWebEngineUrlScheme::SecureScheme | QWebEngineUrlScheme::CorsEnabled);
  QWebEngineUrlScheme::registerScheme(scheme);
}

void AssetSchemeHandler::requestStarted(QWebEngineUrlRequestJob* job) {
  const QUrl url = job->requestUrl();
  if (job->requestMethod() != "GET" || url.host() != kHost) {
    job->fail(QWebEngineUrlRequestJob::RequestDenied);
    return;
  }
  // Decoded before the lookup, so a request for /a%20b searches for "/a b".
  const QByteArray path = url.path(QUrl::FullyDecoded).toUtf8();
  const Asset* asset = findAsset(std::string_view(path.constData(), path.size()));
  if (!asset) {
    job->fail(QWebEngineUrlRequestJob::UrlNotFound);
    return;
  }
  // The job owns the buffer; the bytes are the executable's own and are not copied.
  auto* buffer = new QBuffer(job);
  buffer->setData(
      QByteArray::fromRawData(asset->plain.data(), static_cast<qsizetype>(asset->plain.size())));
  buffer->open(QIODevice::ReadOnly);
  job->reply(QByteArray(asset->mime.data(), static_cast<qsizetype>(asset->mime.size())), buffer);
}

}  // namespace qrv::shell::qt
