#include "platform/resources.hpp"

#include <fmt/format.h>

#include <ostream>
#include <set>

#include "platform/listing.hpp"
#include "platform/status.hpp"

namespace ostrel::platform {

namespace {

// The newest versions searched for the tag of a publication whose answer was lost.
constexpr int kLostAnswerVersions = 20;

template <typename Call>
auto replacingRequestError(Call call, const char* message) -> decltype(call()) {
  try {
    return call();
  } catch (const RequestRefused&) {
    throw;  // names the refused location: clearer than the general message
  } catch (const Error&) {
    throw Error(message);
  }
}

// What the platform's versions list says about `tag` after a publication request whose answer
// was lost: the request may have created the version, and sending it again would then fail
// with the tag taken, so the user gets the facts instead.
std::string lostAnswerMessage(const API& api, const App& app, const std::string& tag,
                              const AnswerLost& lost) {
  std::string state;
  try {
    state = fmt::format("the platform lists no version with tag '{}'", tag);
    for (const AppVersion& version : getLatestAppVersions(api, app.id, kLostAnswerVersions)) {
      if (version.tag == tag) {
        state = fmt::format("the platform lists version '{}' with status {}", tag, version.status);
        break;
      }
    }
  } catch (const Error& error) {
    state = fmt::format("the app's versions could not be read ({})", error.what());
  }
  return fmt::format(
      "the outcome of the publication is unknown: the request was sent, but its answer was lost "
      "({}); {}. The archive was not uploaded. Use the `describe` command to see the app's "
      "versions",
      lost.what(), state);
}

// The same for an upload whose archive went out whole but whose answer was lost: the storage may
// have it, and the platform may be publishing the version already.
std::string lostUploadMessage(const API& api, const AppVersion& version, const AnswerLost& lost) {
  std::string state;
  try {
    state = fmt::format("the platform lists version '{}' with status {}", version.tag,
                        getAppVersion(api, version.id).status);
  } catch (const Error& error) {
    state = fmt::format("the version could not be read ({})", error.what());
  }
  return fmt::format(
      "the outcome of the upload is unknown: the archive was sent whole, but its answer was lost "
      "({}); {}. Use the `describe` command to see the app's versions",
      lost.what(), state);
}

publishResponse publishBody(const API& api, const App& app, const Body& body,
                            const std::string& archivePath,
                            const UploadProgressCallback& progress) {
  Response answer;
  try {
    // Sent once only when it got through: the platform creates the version as it reads it.
    answer = api.post(fmt::format("api/apps/{}/publish/", app.id), encode(body),
                      ResendAfterDelivery::Refused);
  } catch (const AnswerLost& lost) {
    throw Error(lostAnswerMessage(api, app, body.tag, lost));
  }
  publishResponse published = parsePublishResponse(answer.body);
  try {
    api.uploadFile(archivePath, published.uploadURL, progress);
  } catch (const AnswerLost& lost) {
    throw Error(lostUploadMessage(api, published.appVersion, lost));
  } catch (const RequestRefused& refused) {
    throw Error(fmt::format("failed uploading tar ({})", refused.what()));
  } catch (const RequestFailed& failed) {
    // Causes the user can act on (a better link, the DNS settings) are named.
    if (failed.kind() == TransportFailure::Kind::Stalled ||
        failed.kind() == TransportFailure::Kind::NameLookup) {
      throw Error(fmt::format("failed uploading tar ({})", failed.cause()));
    }
    throw Error("failed uploading tar");
  } catch (const Error&) {
    throw Error("failed uploading tar");
  }
  return published;
}

}  // namespace

std::vector<App> getApps(const API& api) {
  AppsPaging paging;
  for (;;) {
    const std::map<std::string, std::string> query = {
        {"limit", std::to_string(AppsPaging::kPageSize)},
        {"offset", std::to_string(paging.nextOffset())}};
    const Response answer = replacingRequestError([&] { return api.get(query, "api/apps/"); },
                                                  "could not get registered apps");
    // Each page moves the offset on or ends the list, so the loop ends.
    if (paging.take(parseAppsResponse(answer.body))) return paging.apps();
  }
}

std::vector<App> removeDuplicates(const std::vector<App>& apps) {
  std::vector<App> unique;
  std::set<int64_t> seen;
  for (const App& app : apps) {
    if (seen.insert(app.id).second) unique.push_back(app);
  }
  return unique;
}

App getApp(const API& api, const std::string& name) {
  const std::string key = name.find('.') != std::string::npos ? "full_name" : "short_name";
  const Response answer = replacingRequestError(
      [&] {
        return api.get({{key, name}}, "api/apps/");
      },
      "could not get registered app");
  const std::vector<App> apps = removeDuplicates(parseAppsResponse(answer.body).results);
  if (apps.size() == 1) return apps.front();
  if (apps.size() > 1) {
    throw Error(fmt::format(
        "more than one app named '{}' connected to your account, please specify the full name",
        name));
  }
  throw Error(fmt::format(
      "App '{}' not present in connected apps, use the 'apps' command to find out which apps are "
      "connected to your account",
      name));
}

publishResponse publish(const API& api, const App& app, const std::string& tag,
                        const std::string& pythonVersion, const std::string& archivePath,
                        const UploadProgressCallback& progress) {
  return publishBody(api, app, Body{tag, pythonVersion, std::nullopt}, archivePath, progress);
}

publishResponse ciPublish(const API& api, const App& app, const context& ciContext,
                          const std::string& tag, const std::string& pythonVersion,
                          const std::string& archivePath, const UploadProgressCallback& progress) {
  return publishBody(api, app, Body{tag, pythonVersion, ciContext}, archivePath, progress);
}

std::vector<AppVersion> getLatestAppVersions(const API& api, int64_t appId, int limit) {
  const Response answer = api.get({{"offset", "0"}, {"limit", std::to_string(limit)}},
                                  fmt::format("/api/apps/{}/app_versions/", appId));
  std::vector<AppVersion> versions = parseAppVersionsResponse(answer.body).results;
  // A server that ignores the limit does not make the list longer than asked for.
  if (limit >= 0 && versions.size() > static_cast<size_t>(limit)) versions.resize(limit);
  return versions;
}

AppVersion getAppVersion(const API& api, int64_t versionId) {
  const Response answer = api.get({}, fmt::format("/api/app_versions/{}/", versionId));
  return parseAppVersion(answer.body);
}

std::string resetURL(const API& api) {
  return "https://" + api.environment + "/api/manifest/reset/";
}

void clear(const API& api, const std::string& resetURL, std::ostream& out) {
  Request request;
  request.method = "POST";
  request.url = resetURL;
  // Like every JSON body the client sends; the credentials travel in it, not in a header.
  request.headers = {{"Content-Type", "application/json; charset=utf-8"}};
  request.body = json::dump(encode(ResetBody{api.username, api.token}));
  Response response;
  try {
    response = api.http.send(request);
  } catch (const TransportFailure& failure) {
    throw Error(fmt::format("could not clear entities and entity types: {}", failure.what()));
  }
  switch (response.status) {
    case 204:
      out << "Successfully cleared entities and entity types\n";
      return;
    case 403:
      throw Error("provided credentials are not correct");
    case 404:
      throw Error("no environment found for the developer defined in credentials file");
    default:
      throw Error(fmt::format("could not clear entities and entity types, status code {}",
                              response.status));
  }
}

}  // namespace ostrel::platform
