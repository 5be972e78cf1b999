/*
 * Checks where the service addresses come from: two hosts set at build time, which the keys
 * MainHost and LumifaceHost of a configuration file can replace. LoadWithConfig writes that file
 * into the manager's program directory and then calls Load, which is when the hosts change. The
 * main host serves devices and groups, the other one the Lumiface login and pages; schemes and
 * ports stay the same whatever the host.
 */
#include "items/ItemManager.h"
#include "items/ServiceServers.h"

#include <QFile>
#include <QTemporaryDir>

#include <gtest/gtest.h>

namespace {

// QStringLiteral works on a string literal, so the build must define both macros with their
// quotes.
const QString BuiltMain = QStringLiteral(QUV_MAIN_HOST);
const QString BuiltLumiface = QStringLiteral(QUV_LUMIFACE_HOST);

class ServiceHostsTest : public ::testing::Test {
  protected:
    // Loads a (missing) data file beside a "QuvDesk_cfg.txt" of that text, as the programs do at start.
    static void LoadWithConfig(TpcMgr &mgr, const QByteArray &config)
    {
        QFile file(QDir(mgr.ProgramDir).filePath(QStringLiteral("QuvDesk_cfg.txt")));
        // A failed ASSERT leaves just this helper, before Load; the calling test goes on.
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
        file.write(config);
        // Closing writes out buffered text, so Load finds the whole file.
        file.close();
        mgr.Load(mgr.DefaultDataPath());
    }

    // Declared before mgr, whose initializer needs the path; the directory is therefore also
    // removed after the manager is gone.
    QTemporaryDir dir;
    TpcMgr mgr{dir.path()};
};

TEST_F(ServiceHostsTest, BuildTimeHostsWithoutConfiguration)
{
    mgr.Load(mgr.DefaultDataPath());
    const TServiceHosts &hosts = mgr.ServiceHosts;
    EXPECT_EQ(hosts.DeviceServer(), "https://" + BuiltMain + ":7443");
    EXPECT_EQ(hosts.GroupServer(), "https://" + BuiltMain + ":443");
    EXPECT_EQ(hosts.LumifaceLoginServer(), "https://" + BuiltLumiface + ":443");
    EXPECT_EQ(hosts.LumifacePageServer(), "http://" + BuiltLumiface + ":80");
}

TEST_F(ServiceHostsTest, ConfigurationKeysReplaceTheHosts)
{
    // Neither the spaces around the value nor the carriage return may end up in the host.
    LoadWithConfig(mgr, "MainHost= iot.plant.example \r\nLumifaceHost=10.1.2.3\r\n");
    const TServiceHosts &hosts = mgr.ServiceHosts;
    EXPECT_EQ(hosts.DeviceServer(), QStringLiteral("https://iot.plant.example:7443"));
    EXPECT_EQ(hosts.GroupServer(), QStringLiteral("https://iot.plant.example:443"));
    EXPECT_EQ(hosts.LumifaceLoginServer(), QStringLiteral("https://10.1.2.3:443"));
    EXPECT_EQ(hosts.LumifacePageServer(), QStringLiteral("http://10.1.2.3:80"));
}

TEST_F(ServiceHostsTest, OneKeyKeepsTheOtherBuildTimeHost)
{
    LoadWithConfig(mgr, "LumifaceHost=hmi.plant.example\n");
    EXPECT_EQ(mgr.ServiceHosts.DeviceServer(), "https://" + BuiltMain + ":7443");
    EXPECT_EQ(mgr.ServiceHosts.LumifaceLoginServer(), QStringLiteral("https://hmi.plant.example:443"));
}

// A text that would change the address's form (scheme, port, path, user, spaces) is refused as a whole.
TEST_F(ServiceHostsTest, NoHostNameKeepsTheHostsThatWere)
{
    for (const char *bad : {"http://iot.example", "iot.example:8443", "iot.example/x", "user@iot.example",
                            "iot example", "-iot.example", "iot..example", "iot.example."}) {
        // One bad host refuses the pair, even when the other is valid.
        EXPECT_FALSE(ConfiguredServiceHosts(QString::fromLatin1(bad), QStringLiteral("hmi.example"))) << bad;
        EXPECT_FALSE(ConfiguredServiceHosts(QStringLiteral("iot.example"), QString::fromLatin1(bad))) << bad;
        LoadWithConfig(mgr, "MainHost=before.example\n");
        // MainHost is valid here and LumifaceHost is not. The device address must stay at
        // before.example instead of moving to ok.example, which shows that the good key is not
        // applied alone.
        LoadWithConfig(mgr, QByteArray("MainHost=ok.example\nLumifaceHost=") + bad + "\n");
        EXPECT_EQ(mgr.ServiceHosts.DeviceServer(), QStringLiteral("https://before.example:7443")) << bad;
        EXPECT_EQ(mgr.ServiceHosts.LumifaceLoginServer(), "https://" + BuiltLumiface + ":443") << bad;
    }
}

TEST_F(ServiceHostsTest, ALaterConfigurationWithoutTheKeysGoesBackToTheBuildTimeHosts)
{
    LoadWithConfig(mgr, "MainHost=iot.plant.example\n");
    // This file is readable but names neither host. Missing keys reset the hosts, whereas a
    // refused host keeps the previous ones.
    LoadWithConfig(mgr, "CfgForceScaleMode=1\n");
    EXPECT_EQ(mgr.ServiceHosts, TServiceHosts());
}

// Two programs' managers in one process (as in tests) each go by their own configuration.
TEST_F(ServiceHostsTest, EachManagerHasItsOwnHosts)
{
    QTemporaryDir otherDir;
    TpcMgr other(otherDir.path());
    LoadWithConfig(mgr, "MainHost=iot.plant.example\n");
    // No configuration was written to this manager's directory, so it must stay with the
    // build-time hosts.
    other.Load(other.DefaultDataPath());
    EXPECT_EQ(mgr.ServiceHosts.Main, QStringLiteral("iot.plant.example"));
    EXPECT_EQ(other.ServiceHosts, TServiceHosts());
    TpcItem device;
    device.Type = ItemTypeDevice;
    // Servers gets the hosts as an argument, so the same item gives a different address for each
    // manager.
    EXPECT_EQ(device.Servers(mgr.ServiceHosts), QStringList{QStringLiteral("https://iot.plant.example:7443")});
    EXPECT_EQ(device.Servers(other.ServiceHosts), QStringList{"https://" + BuiltMain + ":7443"});
}

} // namespace
