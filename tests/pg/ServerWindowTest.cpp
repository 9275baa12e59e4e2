// "Журнал" with a team's server: the server's entries and this computer's unsent ones, marked;
// the server address kept in the window's settings, never one with a password.
#include "app/AppFixture.h"
#include "app/JournalDlg.h"
#include "app/ServerDlg.h"
#include "journal/Journal.h"
#include "journal/ServerJournal.h"
#include "link/SerialPort.h"
#include "support/PgServer.h"
#include "support/SilentProxy.h"

#include <QCheckBox>
#include <QComboBox>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QTemporaryDir>
#include <QTimer>

#include <algorithm>
#include <chrono>
#include <map>

namespace {

class ServerWindow : public AppTest {
public:
    void SetUp() override {
        AppTest::SetUp();
        // The window's settings go to a folder of the test's own, never the user's.
        qputenv("XDG_CONFIG_HOME", folder.filePath("config").toUtf8());
        qputenv("TORVIK7_JOURNAL", server.Url(PgServer::Installer).toUtf8());
    }
    void TearDown() override {
        AppTest::TearDown();
        qunsetenv("TORVIK7_JOURNAL");
    }
    JournalEntry Add(Journal& journal, const QString& account) {
        JournalEntry e;
        e.port = QStringLiteral("COM1");
        e.account = account;
        e.phone1 = QStringLiteral("84951234567");
        e.title = QStringLiteral("Утилита настройки ТОРВИК-7 - [Current.stg]");
        e.record = QByteArray(1800, '\x07');
        EXPECT_TRUE(journal.Add(e));
        EXPECT_TRUE(journal.WaitForPush(30000)); // sent beside; the test looks once it is done
        return e;
    }

    PgServer server;
    QTemporaryDir folder;
};

TEST_F(ServerWindow, ListsTheServersEntriesAndMarksTheUnsentOnes) {
    ASSERT_TRUE(server.Ok());
    const QString account = PgServer::FreshAccount();
    Journal journal(folder.filePath("journal.sqlite"));
    const JournalEntry sent = Add(journal, account);
    ASSERT_TRUE(server.Pause());
    const JournalEntry unsent = Add(journal, account);
    // The table's account filter takes the record's four digits; the entries are told by UUID.
    auto marks = [&](CJournalDlg& dlg) {
        std::map<QString, bool> out;
        for (int row = 0; row < dlg.Model().rowCount(); ++row) {
            const JournalEntry* e = dlg.Model().EntryAt(row);
            if (e->uuid == sent.uuid || e->uuid == unsent.uuid)
                out[e->uuid] = JournalModel::CellText(*e, JournalModel::Action)
                                   .contains(QStringLiteral("не отправлена на сервер"));
        }
        return out;
    };
    {
        CJournalDlg dlg(journal, {}, nullptr);
        const std::map<QString, bool> expected = {{sent.uuid, false}, {unsent.uuid, true}};
        EXPECT_EQ(marks(dlg), expected);
    }
    ASSERT_TRUE(server.Resume());
    // Back on line, the next opening sends it and lists it as the team sees it.
    journal.Push();
    CJournalDlg dlg(journal, {}, nullptr);
    const std::map<QString, bool> expected = {{sent.uuid, false}, {unsent.uuid, false}};
    EXPECT_EQ(marks(dlg), expected);
    EXPECT_TRUE(dlg.Where()->text().contains(QStringLiteral("ivanov@127.0.0.1")))
        << dlg.Where()->text().toStdString();
}

TEST_F(ServerWindow, KeepsTheAddressInItsSettingsButNeverAPassword) {
    ASSERT_TRUE(server.Ok());
    qunsetenv("TORVIK7_JOURNAL");
    Journal journal(folder.filePath("journal.sqlite"));
    CJournalDlg dlg(journal, {}, nullptr);
    EXPECT_EQ(dlg.Where()->text(), QStringLiteral("Журнал хранится на этом компьютере."));

    EXPECT_FALSE(
        dlg.ApplyServerAddress(QStringLiteral("postgresql://ivanov:secret@127.0.0.1/torvik7")));
    ASSERT_EQ(platform.messages.size(), 1u);
    EXPECT_NE(platform.messages[0].message.text.find("пароль в адресе"), std::string::npos);
    EXPECT_TRUE(JournalServerAddress().isEmpty());

    EXPECT_TRUE(dlg.ApplyServerAddress(server.Url(PgServer::Installer)));
    EXPECT_EQ(JournalServerAddress(), server.Url(PgServer::Installer));
    EXPECT_NE(journal.Server(), nullptr);
    EXPECT_TRUE(dlg.Where()->text().contains(QStringLiteral("на сервере")))
        << dlg.Where()->text().toStdString();
    // A server that does not answer: the line says the list is this computer's.
    EXPECT_TRUE(dlg.ApplyServerAddress(QStringLiteral("postgresql://ivanov@127.0.0.1:1/torvik7")));
    EXPECT_TRUE(dlg.Where()->text().contains(QStringLiteral("сейчас недоступен")))
        << dlg.Where()->text().toStdString();
    EXPECT_TRUE(dlg.ApplyServerAddress(QString()));
    EXPECT_EQ(journal.Server(), nullptr);
}

// "Сервер…": the fields and the address make each other; "Проверить соединение" says what a
// connection finds, and a password goes into ~/.pgpass (mode 600) only when asked.
TEST_F(ServerWindow, TheServerDialogChecksTheConnectionAndKeepsAPasswordOnlyWhenAsked) {
    ASSERT_TRUE(server.Ok());
    CServerDlg dlg(QStringLiteral("postgresql://petrov@127.0.0.1:5433/team?sslmode=disable"));
    EXPECT_EQ(dlg.HostEdit()->text(), QStringLiteral("127.0.0.1"));
    EXPECT_EQ(dlg.PortEdit()->text(), QStringLiteral("5433"));
    EXPECT_EQ(dlg.DatabaseEdit()->text(), QStringLiteral("team"));
    EXPECT_EQ(dlg.UserEdit()->text(), QStringLiteral("petrov"));
    dlg.UserEdit()->setText(QStringLiteral("sidorov"));
    emit dlg.UserEdit()->textEdited(dlg.UserEdit()->text());
    EXPECT_EQ(dlg.Address(),
              QStringLiteral("postgresql://sidorov@127.0.0.1:5433/team?sslmode=disable"));

    const struct {
        const char* name;
        QString address;
        QString password;
        bool ok;
        const char* says;
    } cases[] = {
        {"installer", server.Url(PgServer::Installer), {}, true, "читать, добавлять."},
        {"wrong password", server.Url(PgServer::Installer), QStringLiteral("not-it"), false,
         "Нет: "},
        {"no rights", server.Url(PgServer::NoRights), {}, false, "Нет"},
        {"nobody listens",
         QStringLiteral("postgresql://ivanov@127.0.0.1:1/torvik7"),
         {},
         false,
         "Нет: "},
    };
    for (const auto& c : cases) {
        dlg.AddressEdit()->setText(c.address);
        dlg.PasswordEdit()->setText(c.password);
        dlg.CheckButton()->click();
        while (dlg.Checking())
            QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents, 50);
        const QString said = dlg.CheckResult()->text();
        EXPECT_TRUE(said.contains(QString::fromUtf8(c.says)))
            << c.name << ": " << said.toStdString();
        EXPECT_EQ(said.startsWith(QStringLiteral("Соединение установлено")), c.ok)
            << c.name << ": " << said.toStdString();
        EXPECT_FALSE(said.contains(QStringLiteral("изменять"))) << c.name;
    }

    // The password: into the home folder's .pgpass only when the box is ticked, replacing the
    // line of the same server and login, escaped, readable by its owner alone.
    const QString home = folder.filePath("home");
    ASSERT_TRUE(QDir().mkpath(home));
    const QByteArray savedHome = qgetenv("HOME");
    qputenv("HOME", home.toUtf8());
    const QString pgpass = home + QStringLiteral("/.pgpass");
    QFile seed(pgpass);
    ASSERT_TRUE(seed.open(QIODevice::WriteOnly));
    seed.write("other:5432:x:y:keep\n127.0.0.1:5433:team:petrov:old\n");
    seed.close();
    dlg.AddressEdit()->setText(QStringLiteral("postgresql://petrov@127.0.0.1:5433/team"));
    dlg.PasswordEdit()->setText(QStringLiteral("new:pass\\"));
    dlg.accept();
    QFile kept(pgpass);
    ASSERT_TRUE(kept.open(QIODevice::ReadOnly));
    EXPECT_EQ(kept.readAll(), QByteArray("other:5432:x:y:keep\n127.0.0.1:5433:team:petrov:old\n"))
        << "not asked to keep it";
    kept.close();
    dlg.SavePasswordBox()->setChecked(true);
    dlg.accept();
    ASSERT_TRUE(kept.open(QIODevice::ReadOnly));
    EXPECT_EQ(kept.readAll(),
              QByteArray("other:5432:x:y:keep\n127.0.0.1:5433:team:petrov:new\\:pass\\\\\n"));
    EXPECT_EQ(kept.permissions() & 0x0077, 0) << "readable by its owner only";
    qputenv("HOME", savedHome);
}

// A server that takes the login and then stays silent: the window's push of a transfer's entry
// goes on beside it, and its event loop never stops for it.
TEST_F(ServerWindow, ASilentServerNeverHoldsUpTheWindowAtATransfersEnd) {
    ASSERT_TRUE(server.Ok());
    SilentProxy proxy(server.Port(), "INSERT");
    ASSERT_NE(proxy.Port(), 0);
    ASSERT_TRUE(server.AddPassPort(proxy.Port()));
    QString url = server.Url(PgServer::Installer);
    url.replace(QStringLiteral(":%1/").arg(server.Port()),
                QStringLiteral(":%1/").arg(proxy.Port()));
    qputenv("TORVIK7_JOURNAL", url.toUtf8());
    Journal journal(folder.filePath("journal.sqlite"));
    ASSERT_TRUE(journal.Ready());
    Window().SetJournal(&journal);
    // A port that does not open: the transfer ends at once, and its entry is kept.
    struct NoPort final : PortOpener {
        PortOpening Open(const std::string&, PortOpenMode) override { return {}; }
    } noPort;
    Window().Testing().sessionOptions.opener = &noPort;

    double longest = 0;
    auto last = std::chrono::steady_clock::now();
    QTimer turns;
    turns.setTimerType(Qt::PreciseTimer);
    turns.setInterval(1);
    QObject::connect(&turns, &QTimer::timeout, [&] {
        const auto now = std::chrono::steady_clock::now();
        longest = std::max(longest, std::chrono::duration<double, std::milli>(now - last).count());
        last = now;
    });
    turns.start();
    QElapsedTimer waited;
    waited.start();
    while (waited.elapsed() < 100) // the meter's first turns, before the transfer
        QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents, 5);
    longest = 0;
    Window().OnReadDevice();
    WaitForTransfer(Window());
    // The push reached the silent INSERT beside the window, which went on turning meanwhile.
    waited.restart();
    while (!proxy.WentSilent() && waited.elapsed() < 10000)
        QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents, 5);
    EXPECT_TRUE(proxy.WentSilent());
    while (waited.elapsed() < 300)
        QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents, 5);
    EXPECT_LT(longest, 20.0);
    std::printf("[ figure ] longest event-loop gap: %.1f ms\n", longest);
    EXPECT_EQ(journal.ListHere({}).size(), 1u);
    EXPECT_EQ(platform.messages.size(), 1u); // the transfer's own message, and no other
    Window().SetJournal(nullptr);
}

} // namespace
