/*
 * Decodes the platform's JSON records into structs and encodes structs back, using one field table
 * per record type. tableOf gives a record's name and its key/member pairs, and walk applies a
 * visitor to each member in table order. decodeRecord and encodeRecord visit with overloads of
 * decodeField and encodeField, chosen by the member's type. Those overloads recurse into nested
 * records, optional records and lists of records. A type is a record only when a tableOf overload
 * exists for it, which the Record concept tests. The public decode, parse and encode functions are
 * thin wrappers over these templates.
 */
#include "platform/records.hpp"

#include <tuple>
#include <type_traits>

namespace ostrel::platform {

using json::Json;
using json::ObjectReader;
using json::OrderedJson;

namespace {

// One key of a record and the member that holds it.
template <class R, class Member>
struct Field {
  // The key exactly as it appears in the JSON object.
  const char* key;
  // A pointer to member, applied as record.*member in walk. Its type picks the decodeField and
  // encodeField overloads.
  Member R::*member;
};
// Spelled out: compilers without deduction for aggregates (clang before 17) need it.
template <class R, class Member>
Field(const char*, Member R::*) -> Field<R, Member>;

// The field table of a record: its name in decoding errors, and its keys in the documented
// order. Decoding and encoding both walk it, so each key is written down once; a decoding error
// names the first wrong key in this order.
template <class... Fields>
struct Table {
  // The fields go into a tuple in the order they are written, so walk can expand them at compile
  // time.
  constexpr Table(const char* recordName, Fields... keys) : name(recordName), fields(keys...) {}
  const char* name;
  std::tuple<Fields...> fields;
};

// An empty tag that selects the tableOf overload by record type, without needing a record value.
template <class Record>
using Of = std::type_identity<Record>;

// The order of the fields sets both the order of the encoded keys and which wrong key a decoding
// error names first.
constexpr auto tableOf(Of<latestAppVersion>) {
  using R = latestAppVersion;
  return Table{"latestAppVersion", Field{"tag", &R::tag}, Field{"status", &R::status}};
}

constexpr auto tableOf(Of<App>) {
  using R = App;
  // latest_app_version holds a nested optional record. A missing or null value leaves
  // latestVersion absent, and an object is decoded with the latestAppVersion table.
  return Table{"App",
               Field{"id", &R::id},
               Field{"short_name", &R::shortName},
               Field{"full_name", &R::fullName},
               Field{"created_at", &R::createdAt},
               Field{"latest_app_version", &R::latestVersion}};
}

constexpr auto tableOf(Of<instance>) {
  using R = instance;
  return Table{"instance", Field{"id", &R::id}, Field{"first_name", &R::firstName},
               Field{"last_name", &R::lastName}, Field{"email", &R::email}};
}

constexpr auto tableOf(Of<publicationStep>) {
  using R = publicationStep;
  return Table{"publicationStep",
               Field{"name", &R::name},
               Field{"status", &R::status},
               Field{"detail", &R::detail},
               Field{"started_at", &R::startedAt},
               Field{"finished_at", &R::finishedAt}};
}

constexpr auto tableOf(Of<azurePipelinesContext>) {
  using R = azurePipelinesContext;
  return Table{"azurePipelinesContext",
               Field{"requested_for", &R::requestedFor},
               Field{"requested_for_email", &R::requestedForEmail},
               Field{"source_version", &R::sourceVersion},
               Field{"source_branch_name", &R::sourceBranchName},
               Field{"build_url", &R::buildURL}};
}

constexpr auto tableOf(Of<githubActionsContext>) {
  using R = githubActionsContext;
  return Table{"githubActionsContext", Field{"github_actor", &R::githubActor},
               Field{"github_sha", &R::githubSHA}, Field{"github_ref_name", &R::githubRefName},
               Field{"github_workflow_url", &R::githubWorkflowURL}};
}

constexpr auto tableOf(Of<gitlabCICDContext>) {
  using R = gitlabCICDContext;
  return Table{"gitlabCICDContext",
               Field{"gitlab_user_name", &R::gitlabUserName},
               Field{"gitlab_user_email", &R::gitlabUserEmail},
               Field{"ci_commit_sha", &R::ciCommitSHA},
               Field{"ci_commit_ref_name", &R::ciCommitRefName},
               Field{"ci_pipeline_url", &R::ciPipelineURL}};
}

constexpr auto tableOf(Of<context>) {
  using R = context;
  // Each member holds a nested record that is decoded and encoded with its own table.
  return Table{"context", Field{"azure_pipelines", &R::azurePipelines},
               Field{"github_actions", &R::githubActions}, Field{"gitlab_cicd", &R::gitlabCICD}};
}

constexpr auto tableOf(Of<AppVersion>) {
  using R = AppVersion;
  // created_by_instance decodes into the optional instance that versionAuthor reads. A missing or
  // null value leaves it absent, which shows as "Deleted user" for a User creator.
  return Table{"AppVersion",
               Field{"id", &R::id},
               Field{"app_id", &R::appId},
               Field{"tag", &R::tag},
               Field{"status", &R::status},
               Field{"python_version", &R::pythonVersion},
               Field{"connector_version", &R::connectorVersion},
               Field{"created_at", &R::createdAt},
               Field{"created_by_type", &R::createdByType},
               Field{"created_by_instance", &R::createdByInstance},
               Field{"created_by_context", &R::createdByContext},
               Field{"progress", &R::progress}};
}

constexpr auto tableOf(Of<appsResponse>) {
  using R = appsResponse;
  // next is not in the table. decodeAppsResponse reads it separately, so a wrongly typed next does
  // not fail the decode.
  return Table{"appsResponse", Field{"count", &R::count}, Field{"results", &R::results}};
}

constexpr auto tableOf(Of<appVersionsResponse>) {
  using R = appVersionsResponse;
  return Table{"appVersionsResponse", Field{"count", &R::count}, Field{"results", &R::results}};
}

constexpr auto tableOf(Of<publishResponse>) {
  using R = publishResponse;
  return Table{"publishResponse", Field{"app_version", &R::appVersion},
               Field{"upload_url", &R::uploadURL}};
}

constexpr auto tableOf(Of<status400Detail>) {
  using R = status400Detail;
  return Table{"status400Detail", Field{"detail", &R::detail}, Field{"field", &R::field}};
}

constexpr auto tableOf(Of<Body>) {
  using R = Body;
  // Body and ResetBody have tables only for encoding. Only encode overloads are offered for them.
  return Table{"Body", Field{"tag", &R::tag}, Field{"python_version", &R::pythonVersion},
               Field{"created_by_context", &R::createdByContext}};
}

constexpr auto tableOf(Of<ResetBody>) {
  using R = ResetBody;
  return Table{"ResetBody", Field{"ostrel_dev", &R::ostrelDev},
               Field{"ostrel_token", &R::ostrelToken}};
}

// Calls visit(key, member of `record`) for each field of the record's table, in its order.
template <class R, class Visit>
void walk(R& record, const Visit& visit) {
  // The table is built at compile time. remove_const_t lets the same walk serve a const record
  // when encoding and a mutable one when decoding.
  constexpr auto table = tableOf(Of<std::remove_const_t<R>>{});
  // The fold expression calls visit once per field, in tuple order, with a reference to the
  // member, so the decoder can assign through it.
  std::apply([&](const auto&... field) { (visit(field.key, record.*(field.member)), ...); },
             table.fields);
}

// The records: the types that have a field table.
template <class T>
concept Record = requires {
  tableOf(Of<T>{});
};

// Declared ahead because the decodeField overloads for nested records call it recursively.
template <Record R>
R decodeRecord(const Json& value);

// A field read from its key. A missing or null nested record stays absent, or empty where the
// member is not optional.
void decodeField(const ObjectReader& in, const char* key, int64_t& field) {
  // The scalar overloads leave the empty value for a missing key to the reader: 0, an empty text
  // or an empty list.
  field = in.integer(key);
}
void decodeField(const ObjectReader& in, const char* key, std::string& field) {
  field = in.text(key);
}
void decodeField(const ObjectReader& in, const char* key, std::vector<std::string>& field) {
  field = in.textList(key);
}
template <Record R>
void decodeField(const ObjectReader& in, const char* key, R& field) {
  // A missing or null member leaves the default-constructed record. A present member goes through
  // ObjectReader's object-or-null check inside decodeRecord.
  if (const Json* member = in.member(key)) field = decodeRecord<R>(*member);
}
template <Record R>
void decodeField(const ObjectReader& in, const char* key, std::optional<R>& field) {
  if (const Json* member = in.member(key)) field = decodeRecord<R>(*member);
}
template <Record R>
void decodeField(const ObjectReader& in, const char* key, std::vector<R>& field) {
  // Items are appended to the existing vector. A null item decodes as an empty record, and a
  // non-object item fails naming the nested record type.
  for (const Json* item : in.list(key)) field.push_back(decodeRecord<R>(*item));
}

template <Record R>
R decodeRecord(const Json& value) {
  // The reader gets the table's name, so errors read like "cannot decode App.id: expected integer,
  // got string".
  const ObjectReader in(value, tableOf(Of<R>{}).name);
  // R must be default-constructible.
  R record;
  walk(record, [&in](const char* key, auto& field) { decodeField(in, key, field); });
  return record;
}

template <Record R>
OrderedJson encodeRecord(const R& record);

// A field written under its key: numbers, texts and lists of texts as they are, records as
// objects (an absent one left out), lists of records as arrays (an empty one written too).
template <class T>
void encodeField(OrderedJson& out, const char* key, const T& field) {
  // Covers int64_t, std::string and lists of texts through the library's own conversions. The more
  // constrained Record overloads below are chosen for records, optional records and lists of
  // records.
  out[key] = field;
}
template <Record R>
void encodeField(OrderedJson& out, const char* key, const R& field) {
  out[key] = encodeRecord(field);
}
template <Record R>
void encodeField(OrderedJson& out, const char* key, const std::optional<R>& field) {
  // An absent optional record writes no key at all, not null.
  if (field) out[key] = encodeRecord(*field);
}
template <Record R>
void encodeField(OrderedJson& out, const char* key, const std::vector<R>& field) {
  // Starting from an explicit array makes an empty list encode as [] instead of null.
  OrderedJson items = OrderedJson::array();
  for (const R& item : field) items.push_back(encodeRecord(item));
  out[key] = items;
}

template <Record R>
OrderedJson encodeRecord(const R& record) {
  // The ordered_json object keeps the keys in table order.
  OrderedJson out = OrderedJson::object();
  walk(record, [&out](const char* key, const auto& field) { encodeField(out, key, field); });
  return out;
}

}  // namespace

App decodeApp(const Json& value) { return decodeRecord<App>(value); }

context decodeContext(const Json& value) { return decodeRecord<context>(value); }

AppVersion decodeAppVersion(const Json& value) { return decodeRecord<AppVersion>(value); }

appsResponse decodeAppsResponse(const Json& value) {
  // The reader is built again only to reuse member's missing-or-null handling. decodeRecord has
  // already accepted the value as an object or null.
  appsResponse out = decodeRecord<appsResponse>(value);
  // Not a field the client relies on: any other type leaves it empty rather than failing.
  if (const Json* next = ObjectReader(value, "appsResponse").member("next");
      next != nullptr && next->is_string()) {
    out.next = next->get<std::string>();
  }
  return out;
}

appVersionsResponse decodeAppVersionsResponse(const Json& value) {
  return decodeRecord<appVersionsResponse>(value);
}

publishResponse decodePublishResponse(const Json& value) {
  return decodeRecord<publishResponse>(value);
}

std::vector<status400Detail> decodeStatus400Details(const Json& value) {
  std::vector<status400Detail> details;
  // The answer to a 400 status is a list. Null yields no details, and each item is decoded as a
  // status400Detail.
  for (const Json* item : json::arrayItems(value, "[]status400Detail")) {
    details.push_back(decodeRecord<status400Detail>(*item));
  }
  return details;
}

appsResponse parseAppsResponse(const std::string& body) {
  // json::parse throws Error on bad syntax or excess nesting before any field is read.
  return decodeAppsResponse(json::parse(body));
}

appVersionsResponse parseAppVersionsResponse(const std::string& body) {
  return decodeAppVersionsResponse(json::parse(body));
}

AppVersion parseAppVersion(const std::string& body) { return decodeAppVersion(json::parse(body)); }

publishResponse parsePublishResponse(const std::string& body) {
  return decodePublishResponse(json::parse(body));
}

// Public encoders exist for five record types. The remaining tables are reached only as nested
// records or when decoding.
OrderedJson encode(const context& value) { return encodeRecord(value); }

OrderedJson encode(const App& value) { return encodeRecord(value); }

OrderedJson encode(const AppVersion& value) { return encodeRecord(value); }

OrderedJson encode(const Body& value) { return encodeRecord(value); }

OrderedJson encode(const ResetBody& value) { return encodeRecord(value); }

}  // namespace ostrel::platform
