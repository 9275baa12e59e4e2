// The team's journal on a real PostgreSQL server (started by ctest's pg_server fixture): each
// installer keeps entries locally first; the server gets each exactly once.
#include "journal/ServerJournal.h"
#include "journal/Journal.h"
#include "support/PgServer.h"

#include <QProcess>
#include <QSqlDatabase>
#include <QSqlQuery>
#include <QTemporaryDir>
#include <QThread>
#include <QUuid>

#include <atomic>
#include <thread>

namespace {

// One installer's laptop: a local journal of its own, pointed at the server by TORVIK7_JOURNAL.
class Laptop {
public:
    Laptop(const QString& url, const QString& file = "journal.sqlite") {
        qputenv("TORVIK7_JOURNAL", url.toUtf8());
        journal = std::make_unique<Journal>(m_dir.filePath(file));
        journal->SetProblemHandler([this](const QString& text) { problems << text; });
    }
    JournalEntry Add(const QString& account) {
        JournalEntry e;
        e.action = JournalAction::Read;
        e.source = JournalSource::Ctl;
        e.port = QStringLiteral("/dev/ttyUSB0");
        e.account = account;
        e.phone1 = QStringLiteral("84951234567");
        e.title = QStringLiteral("Утилита настройки ТОРВИК-7 - [Current.stg]");
        e.record = QByteArray(1800, '\x05');
        EXPECT_TRUE(journal->Add(e));             // kept here whatever the server says
        EXPECT_TRUE(journal->WaitForPush(30000)); // sent beside; the test looks once it is done
        return e;
    }
    QString Path() const { return m_dir.path(); }

    std::unique_ptr<Journal> journal;
    QStringList problems;

private:
    QTemporaryDir m_dir;
};

// How many times the server holds entries of `account` (by the owner, who sees them all).
int ServerCount(const PgServer& server, const QString& account, bool distinct = false) {
    const QString name = QUuid::createUuid().toString();
    int n = -1;
    {
        QSqlDatabase db = QSqlDatabase::addDatabase(QStringLiteral("QPSQL"), name);
        db.setHostName(QStringLiteral("127.0.0.1"));
        db.setPort(server.Port());
        db.setUserName(QStringLiteral("torvik7_owner"));
        db.setDatabaseName(QStringLiteral("torvik7"));
        if (db.open()) {
            QSqlQuery q(db);
            q.prepare(distinct ? QStringLiteral(
                                     "SELECT count(DISTINCT uuid) FROM entries WHERE account = ?")
                               : QStringLiteral("SELECT count(*) FROM entries WHERE account = ?"));
            q.addBindValue(account);
            if (q.exec() && q.next()) n = q.value(0).toInt();
        }
    }
    QSqlDatabase::removeDatabase(name);
    return n;
}

TEST(ServerJournal, OneInstallerSeesAnothersEntriesAndHisOwnOnce) {
    PgServer server;
    ASSERT_TRUE(server.Ok());
    const QString account = PgServer::FreshAccount();
    Laptop ivanov(server.Url(PgServer::Installer));
    const JournalEntry kept = ivanov.Add(account);
    EXPECT_TRUE(ivanov.problems.isEmpty()) << ivanov.problems.join('\n').toStdString();

    Laptop petrov(server.Url(PgServer::Installer2));
    const std::vector<JournalEntry> seen = petrov.journal->List({account, 0});
    ASSERT_EQ(seen.size(), 1u);
    EXPECT_EQ(seen[0].uuid, kept.uuid);
    EXPECT_FALSE(seen[0].unsent);
    const std::optional<JournalEntry> opened = petrov.journal->Find(kept.uuid);
    ASSERT_TRUE(opened);
    EXPECT_EQ(opened->record, kept.record);
    EXPECT_EQ(opened->sha256, kept.sha256);
    EXPECT_EQ(ServerCount(server, account), 1);
}

// A session may end on a thread of its own; the window lists on its own thread.
TEST(ServerJournal, EntriesKeptOnAnotherThreadReachTheServer) {
    PgServer server;
    ASSERT_TRUE(server.Ok());
    const QString account = PgServer::FreshAccount();
    Laptop laptop(server.Url(PgServer::Installer));
    std::thread session([&] { laptop.Add(account); });
    session.join();
    laptop.Add(account);
    std::thread another([&] { laptop.Add(account); });
    another.join();
    const std::vector<JournalEntry> listed = laptop.journal->List({account, 0});
    ASSERT_EQ(listed.size(), 3u);
    for (const JournalEntry& e : listed)
        EXPECT_FALSE(e.unsent);
    EXPECT_EQ(ServerCount(server, account), 3);
    EXPECT_TRUE(laptop.problems.isEmpty()) << laptop.problems.join('\n').toStdString();
}

TEST(ServerJournal, OfflineEntriesAreSentOnceWhenTheServerIsBack) {
    PgServer server;
    ASSERT_TRUE(server.Ok());
    const QString account = PgServer::FreshAccount();
    Laptop laptop(server.Url(PgServer::Installer));
    ASSERT_TRUE(server.Pause());
    const JournalEntry offline = laptop.Add(account);
    laptop.Add(account);
    ASSERT_EQ(laptop.problems.size(), 1);
    EXPECT_TRUE(laptop.problems[0].contains(QStringLiteral("сервер не отвечает")))
        << laptop.problems[0].toStdString();
    std::vector<JournalEntry> listed = laptop.journal->List({account, 0});
    ASSERT_EQ(listed.size(), 2u);
    EXPECT_TRUE(listed[0].unsent && listed[1].unsent);
    ASSERT_TRUE(server.Resume());

    EXPECT_EQ(laptop.journal->Push(), 2);
    EXPECT_EQ(laptop.journal->Push(), 0); // a second push sends nothing twice
    EXPECT_EQ(ServerCount(server, account), 2);
    listed = laptop.journal->List({account, 0});
    ASSERT_EQ(listed.size(), 2u);
    EXPECT_FALSE(listed[0].unsent || listed[1].unsent);

    // A push cut after the server committed but before the laptop noted it sends again; the
    // server keeps each entry once.
    {
        QSqlDatabase local = QSqlDatabase::addDatabase(QStringLiteral("QSQLITE"), "forget");
        local.setDatabaseName(laptop.journal->Location());
        ASSERT_TRUE(local.open());
        QSqlQuery q(local);
        ASSERT_TRUE(q.exec(QStringLiteral("DELETE FROM server_sent")));
    }
    QSqlDatabase::removeDatabase("forget");
    EXPECT_EQ(laptop.journal->Push(), 2);
    EXPECT_EQ(ServerCount(server, account), 2);
    EXPECT_TRUE(laptop.journal->Find(offline.uuid).has_value());
}

TEST(ServerJournal, ServerStoppedInTheMiddleOfAPushLosesNothingAndDoublesNothing) {
    PgServer server;
    ASSERT_TRUE(server.Ok());
    const QString account = PgServer::FreshAccount();
    constexpr int kEntries = 3000;
    Laptop laptop(server.Url(PgServer::Installer));
    ASSERT_TRUE(server.Pause());
    for (int i = 0; i < kEntries; ++i)
        laptop.Add(account);
    ASSERT_TRUE(server.Resume());

    // The server goes away as soon as the first batch of the push has arrived.
    std::atomic<bool> paused{false};
    std::thread stopper([&] {
        while (ServerCount(server, account) <= 0)
            QThread::msleep(2);
        paused = server.Pause();
    });
    const int first = laptop.journal->Push();
    stopper.join();
    ASSERT_TRUE(paused);
    EXPECT_EQ(first, -1) << "the push ended before the server stopped";
    ASSERT_TRUE(server.Resume());
    const int rest = laptop.journal->Push();
    EXPECT_GT(rest, 0);
    EXPECT_LT(rest, kEntries);
    EXPECT_EQ(ServerCount(server, account), kEntries);
    EXPECT_EQ(ServerCount(server, account, true), kEntries);
    EXPECT_EQ(laptop.journal->Push(), 0);
}

TEST(ServerJournal, TwoProcessesWritingAtOnceLoseAndDoubleNothing) {
    PgServer server;
    ASSERT_TRUE(server.Ok());
    const QString accounts[] = {PgServer::FreshAccount(), PgServer::FreshAccount()};
    const QString urls[] = {server.Url(PgServer::Installer), server.Url(PgServer::Installer2)};
    QTemporaryDir dir;
    QProcess writers[2];
    for (int i = 0; i < 2; ++i) {
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        env.insert(QStringLiteral("TORVIK7_JOURNAL"), urls[i]);
        writers[i].setProcessEnvironment(env);
        writers[i].setProcessChannelMode(QProcess::ForwardedChannels);
        writers[i].start(QStringLiteral(TORVIK7_PG_WRITER),
                         {dir.filePath(QStringLiteral("laptop%1.sqlite").arg(i)), accounts[i],
                          QStringLiteral("1000")});
    }
    for (QProcess& w : writers) {
        ASSERT_TRUE(w.waitForFinished(300000));
        EXPECT_EQ(w.exitCode(), 0);
    }
    for (const QString& account : accounts) {
        EXPECT_EQ(ServerCount(server, account), 1000);
        EXPECT_EQ(ServerCount(server, account, true), 1000);
    }
}

struct RefusalCase {
    const char* name;
    const char* urlKey; // in the fixture's env file
    const char* words;  // in the one message of the run
};

const RefusalCase kRefusals[] = {
    {"role without insert rights", "TORVIK7_PG_NORIGHTS", "у роли viewer нет прав"},
    {"login without a password", "TORVIK7_PG_NOPASSWORD", "неверное имя или пароль"},
    {"schema of a newer version", "TORVIK7_PG_FUTURE", "более новой версией программы (схема 99"},
};

TEST(ServerJournal, RefusedEntriesStayLocalWithOneMessage) {
    PgServer server;
    ASSERT_TRUE(server.Ok());
    for (const RefusalCase& c : kRefusals) {
        SCOPED_TRACE(c.name);
        const QString account = PgServer::FreshAccount();
        Laptop laptop(server.Value(QString::fromLatin1(c.urlKey)));
        const JournalEntry first = laptop.Add(account);
        laptop.Add(account);
        EXPECT_EQ(laptop.journal->Push(), -1);
        ASSERT_EQ(laptop.problems.size(), 1) << laptop.problems.join('\n').toStdString();
        EXPECT_TRUE(laptop.problems[0].contains(QString::fromUtf8(c.words)))
            << laptop.problems[0].toStdString();
        EXPECT_EQ(laptop.journal->Unsent().size(), 2u);
        EXPECT_TRUE(laptop.journal->FindHere(first.uuid).has_value());
        EXPECT_EQ(ServerCount(server, account), 0);
    }
}

TEST(ServerJournal, AddressesWithAPasswordOrUnknownOptionsAreRefused) {
    const struct {
        const char* url;
        bool ok;
    } cases[] = {
        {"postgresql://ivanov@db.example:5433/torvik7?sslmode=require", true},
        {"postgres://ivanov@db.example/torvik7", true},
        {"postgresql://ivanov:secret@db.example/torvik7", false},
        {"postgresql://ivanov@db.example/torvik7?host=/tmp", false},
        {"postgresql://ivanov@db.example/torvik7?sslmode=require%20host%3Devil", false},
        {"postgresql:///torvik7", false},
        // A tab or a newline, %-encoded, would start another option for libpq.
        {"postgresql://ivanov@db.example/torvik7?sslmode=disable%09password=secret", false},
        {"postgresql://ivanov@db.example/torvik7?sslmode=disable%0Auser=petrov", false},
        {"postgresql://ivanov@db.example/torvik7?application_name=a%0Buser=petrov", false},
        {"postgresql://ivanov%09x@db.example/torvik7", false},
        {"postgresql://ivanov@db.example/torvik7?sslmode=disable&password=secret", false},
        {"postgresql://ivanov@db.example/torvik7?sslmode=require%27", false},
        {"postgresql://ivanov@db.example/torvik7?application_name=a=b", false},
        {"postgresql://ivanov@db.example/torvik7 ", false},
    };
    for (const auto& c : cases) {
        QString why;
        const auto parsed = ParseServerAddress(QString::fromLatin1(c.url), &why);
        EXPECT_EQ(parsed.has_value(), c.ok) << c.url << " " << why.toStdString();
        if (parsed) {
            EXPECT_TRUE(parsed->options.contains(QLatin1String("connect_timeout=2"))) << c.url;
        }
    }
}

} // namespace
