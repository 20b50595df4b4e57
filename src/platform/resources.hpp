#pragma once
// The platform's REST resources as the client uses them: apps, app versions, publication
// (request, then upload of the source archive) and the manifest reset.
#include <cstdint>
#include <iosfwd>
#include <string>
#include <vector>

#include "platform/api.hpp"
#include "platform/records.hpp"

namespace ostrel::platform {

// All apps of the account, page by page as AppsPaging asks (limit 100, the offset moved by what
// each page held), duplicates kept. Ends when `count` apps are gathered. A failed request throws
// "could not get registered apps"; a decoding error is thrown as is; pages that end or repeat
// before `count` apps, or a platform announcing more than 10000, throw "could not get registered
// apps: the platform announces ...".
std::vector<App> getApps(const API& api);

// `apps` without repeated ids; the first of each id stays, order kept.
std::vector<App> removeDuplicates(const std::vector<App>& apps);

// The one app called `name`: a full name when it holds a ".", otherwise a short name.
// Throws "could not get registered app" when the request fails, a decoding error as is,
// "more than one app named '<name>' ..." or "App '<name>' not present in connected apps, ...".
App getApp(const API& api, const std::string& name);

// Publishes a new version of `app` (only its id is used) from a developer's machine: POSTs the
// tag and Python version, then uploads the archive at `archivePath` to the returned upload_url,
// reporting each upload attempt to `progress` when set. Errors of the POST and of decoding are
// thrown as is; any upload failure throws "failed uploading tar". A POST that was sent whole but
// got no answer is not sent again (the platform may have created the version): it throws "the
// outcome of the publication is unknown: ..." with what the versions list says about the tag;
// an archive sent whole whose answer was lost throws "the outcome of the upload is unknown: ..."
// with the version's status as the platform gives it.
// Returns the answer, whose
// appVersion.id the caller follows.
publishResponse publish(const API& api, const App& app, const std::string& tag,
                        const std::string& pythonVersion, const std::string& archivePath,
                        const UploadProgressCallback& progress = {});

// As publish, from a pipeline: the body also carries `ciContext` as created_by_context.
publishResponse ciPublish(const API& api, const App& app, const context& ciContext,
                          const std::string& tag, const std::string& pythonVersion,
                          const std::string& archivePath,
                          const UploadProgressCallback& progress = {});

// The first page (offset 0, at most `limit`) of the versions of app `appId`, newest first as
// the platform sends them; versions beyond `limit` that a server sends anyway are dropped.
// Request and decoding errors are thrown as is.
std::vector<AppVersion> getLatestAppVersions(const API& api, int64_t appId, int limit);

// One app version by id (polled while a publication runs). Errors are thrown as is.
AppVersion getAppVersion(const API& api, int64_t versionId);

// Resets the manifest of the user's development environment: POSTs the credentials as JSON
// (no basic authentication) to `resetURL` and prints the success line to `out` on 204.
// Throws "provided credentials are not correct" (403), "no environment found ..." (404),
// "could not clear entities and entity types, status code <n>" or, after transport
// failures, "could not clear entities and entity types: <cause>".
void clear(const API& api, const std::string& resetURL, std::ostream& out);

// The reset URL of the session's environment: "https://" + environment + "/api/manifest/reset/".
std::string resetURL(const API& api);

}  // namespace ostrel::platform
