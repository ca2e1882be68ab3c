// A private PostgreSQL 15 cluster for the tests: initdb into a temporary folder, the server on
// a socket in that folder only (no TCP port), stopped and removed when the test program ends.
// As root the server runs as "nobody", since PostgreSQL refuses to run as root.
#pragma once

#include <libpq-fe.h>
#include <pwd.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <string>

namespace veltara::testing {

class PgCluster {
  public:
    static PgCluster& Get() {
        static PgCluster cluster;
        return cluster;
    }

    bool Available() const { return available_; }
    const std::string& Why() const { return why_; }

    // A connection string to a new, empty database of its own.
    std::string NewDatabase() {
        std::string name = std::to_string(++databases_);
        name.insert(name.begin(), 't');
        Exec(Conninfo("postgres"), "CREATE DATABASE " + name);
        return Conninfo(name);
    }

    // The cluster's data folder (its postmaster.pid names the server's process).
    std::string DataDir() const { return (dir_ / "data").string(); }

    std::string Conninfo(const std::string& database) const {
        return "host=" + dir_.string() + " port=5432 user=veltara dbname=" + database;
    }

    // Runs one statement; returns the first value of its result, or "" (and an error text
    // starting with "ERROR") on failure.
    static std::string Exec(const std::string& conninfo, const std::string& sql) {
        PGconn* conn = PQconnectdb(conninfo.c_str());
        std::string value;
        if (PQstatus(conn) != CONNECTION_OK) {
            value = std::string("ERROR ") + PQerrorMessage(conn);
        } else {
            PGresult* r = PQexec(conn, sql.c_str());
            const auto status = PQresultStatus(r);
            if (status == PGRES_TUPLES_OK && PQntuples(r) > 0) {
                value = PQgetvalue(r, 0, 0);
            } else if (status != PGRES_COMMAND_OK && status != PGRES_TUPLES_OK) {
                value = std::string("ERROR ") + PQresultErrorMessage(r);
            }
            PQclear(r);
        }
        PQfinish(conn);
        return value;
    }

    // Stops the server (fast shutdown: connections are cut) and starts it again; for tests
    // of what readers do while the archive is away.
    bool Stop() {
        started_ = !Run(bin_ + "/pg_ctl -D " + (dir_ / "data").string() + " -m fast -w stop");
        return !started_;
    }
    bool Start() {
        started_ = Run(StartCommand());
        return started_;
    }

    ~PgCluster() {
        if (started_) {
            Run(bin_ + "/pg_ctl -D " + (dir_ / "data").string() + " -m immediate -w stop");
        }
        if (!dir_.empty()) {
            std::error_code ec;
            std::filesystem::remove_all(dir_, ec);
        }
    }

  private:
    PgCluster() {
        const char* bin = std::getenv("VELTARA_PG_BIN");
        bin_ = bin != nullptr ? bin : "/usr/lib/postgresql/15/bin";
        if (!std::filesystem::exists(bin_ + "/initdb") ||
            !std::filesystem::exists(bin_ + "/pg_ctl")) {
            why_ = "the PostgreSQL 15 server programs are not installed (no initdb and pg_ctl in " +
                   bin_ + "; Debian package postgresql-15)";
            return;
        }
        char pattern[] = "/tmp/veltara-pg-XXXXXX";
        if (mkdtemp(pattern) == nullptr) {
            why_ = "no temporary folder for the cluster";
            return;
        }
        dir_ = pattern;
        if (geteuid() == 0) {
            const passwd* nobody = getpwnam("nobody");
            if (nobody == nullptr || chown(pattern, nobody->pw_uid, nobody->pw_gid) != 0) {
                why_ = "running as root, and the cluster's folder cannot be given to nobody";
                return;
            }
            asUser_ = "runuser -u nobody -- ";
        }
        const std::string data = (dir_ / "data").string();
        if (!Run(bin_ + "/initdb -D " + data + " -U veltara --auth=trust -E UTF8 --no-sync")) {
            why_ = "initdb failed (see " + (dir_ / "log").string() + ")";
            return;
        }
        if (!Run(StartCommand())) {
            why_ = "the test cluster did not start (see " + (dir_ / "log").string() + ")";
            return;
        }
        started_ = true;
        available_ = true;
    }

    std::string StartCommand() const {
        return bin_ + "/pg_ctl -D " + (dir_ / "data").string() + " -l " + (dir_ / "log").string() +
               " -w -t 60 -o \"-k " + dir_.string() +
               " -c listen_addresses= -p 5432 -c fsync=off\" start";
    }

    bool Run(const std::string& command) const {
        const std::string line =
            "cd / && " + asUser_ + command + " >>" + (dir_ / "commands.log").string() + " 2>&1";
        return std::system(line.c_str()) == 0;
    }

    std::string bin_;
    std::filesystem::path dir_;
    std::string asUser_;
    std::string why_;
    bool available_ = false;
    bool started_ = false;
    int databases_ = 0;
};

}  // namespace veltara::testing
