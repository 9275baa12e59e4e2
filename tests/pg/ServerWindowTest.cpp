// "Журнал" with a team's server: the server's entries and this computer's unsent ones, marked;
// the server address kept in the window's settings, never one with a password.
#include "app/AppFixture.h"
#include "app/JournalDlg.h"
#include "journal/Journal.h"
#include "journal/ServerJournal.h"
#include "link/SerialPort.h"
#include "support/PgServer.h"
#include "support/SilentProxy.h"

#include <QComboBox>
#include <QElapsedTimer>
#include <QLabel>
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
    EXPECT_TRUE(dlg.ApplyServerAddress(QString()));
    EXPECT_EQ(journal.Server(), nullptr);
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
