// Which engine a records URL names, and the store it opens.
#include <cstdio>
#include <filesystem>
#include <functional>

#include "database.hpp"

namespace records {

namespace {

// A spool of its own for each server (by its shown name), so two servers' records never mix.
std::string SpoolFor(const Places& places, const std::string& shown) {
  uint32_t h = 2166136261u;  // FNV-1a of the name: a stable, short file name
  for (const unsigned char c : shown) h = (h ^ c) * 16777619u;
  char name[32];
  std::snprintf(name, sizeof name, "spool-%08x.db", h);
  return (std::filesystem::path(places.spoolFolder) / name).string();
}

}  // namespace

std::unique_ptr<Store> Open(const std::string& url, const Places& places) {
  if (url.empty() || url.starts_with("sqlite:")) {
    const std::string path = url.empty() ? places.defaultDatabase : url.substr(7);
    if (path.empty())
      throw RecordsError(RecordsError::Kind::Refused, "sqlite: needs a file: sqlite:PATH");
    return SqlStore(OpenSqliteDatabase(path), "sqlite:" + path);
  }
  if (url.starts_with("postgresql://") || url.starts_with("postgres://")) {
    const std::optional<PostgresUrl> read = ReadPostgresUrl(url);
    if (!read)
      throw RecordsError(RecordsError::Kind::Refused, "'" + url + "' is not a PostgreSQL URL");
    if (read->password)
      throw RecordsError(RecordsError::Kind::Refused,
                         read->shown +
                             ": a password written in the URL is refused (it would show in the "
                             "process list and the shell's history): put it in ~/.pgpass or a "
                             "service file (PGSERVICEFILE) instead");
    return SpooledStore(
        [url, cancelled = places.cancelled] { return OpenPostgresDatabase(url, cancelled); },
        read->shown, SpoolFor(places, read->shown));
  }
  throw RecordsError(RecordsError::Kind::Refused,
                     "'" + url + "' names no records engine: sqlite:PATH or postgresql://…");
}

}  // namespace records
