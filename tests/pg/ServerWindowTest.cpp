// "Журнал" with a team's server: the server's entries and this computer's unsent ones, marked;
// the server address kept in the window's settings, never one with a password.
#include "app/AppFixture.h"
#include "app/JournalDlg.h"
#include "journal/Journal.h"
#include "journal/ServerJournal.h"
#include "support/PgServer.h"

#include <QLabel>
#include <QTemporaryDir>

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

} // namespace
