#include "items/ItemManager.h"
#include "items/ServiceServers.h"

#include <QFile>
#include <QTemporaryDir>

#include <gtest/gtest.h>

namespace {

const QString BuiltMain = QStringLiteral(QUV_MAIN_HOST);
const QString BuiltLumiface = QStringLiteral(QUV_LUMIFACE_HOST);

class ServiceHostsTest : public ::testing::Test {
  protected:
    void TearDown() override { SetServiceHosts(QString(), QString()); }

    // Loads a (missing) data file beside a "QuvDesk_cfg.txt" of that text, as the programs do at start.
    void LoadWithConfig(const QByteArray &config)
    {
        QFile file(dir.filePath(QStringLiteral("QuvDesk_cfg.txt")));
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
        file.write(config);
        file.close();
        TpcMgr mgr(dir.path());
        mgr.Load(mgr.DefaultDataPath());
    }

    QTemporaryDir dir;
};

TEST_F(ServiceHostsTest, BuildTimeHostsWithoutConfiguration)
{
    EXPECT_EQ(DefaultDeviceServer(), "https://" + BuiltMain + ":7443");
    EXPECT_EQ(DefaultGroupServer(), "https://" + BuiltMain + ":443");
    EXPECT_EQ(DefaultLumifaceLoginServer(), "https://" + BuiltLumiface + ":443");
    EXPECT_EQ(DefaultLumifacePageServer(), "http://" + BuiltLumiface + ":80");
}

TEST_F(ServiceHostsTest, ConfigurationKeysReplaceTheHosts)
{
    LoadWithConfig("MainHost= iot.plant.example \r\nLumifaceHost=10.1.2.3\r\n");
    EXPECT_EQ(DefaultDeviceServer(), QStringLiteral("https://iot.plant.example:7443"));
    EXPECT_EQ(DefaultGroupServer(), QStringLiteral("https://iot.plant.example:443"));
    EXPECT_EQ(DefaultLumifaceLoginServer(), QStringLiteral("https://10.1.2.3:443"));
    EXPECT_EQ(DefaultLumifacePageServer(), QStringLiteral("http://10.1.2.3:80"));
}

TEST_F(ServiceHostsTest, OneKeyKeepsTheOtherBuildTimeHost)
{
    LoadWithConfig("LumifaceHost=hmi.plant.example\n");
    EXPECT_EQ(DefaultDeviceServer(), "https://" + BuiltMain + ":7443");
    EXPECT_EQ(DefaultLumifaceLoginServer(), QStringLiteral("https://hmi.plant.example:443"));
}

// A text that would change the address's form (scheme, port, path, user, spaces) is refused as a whole.
TEST_F(ServiceHostsTest, NoHostNameKeepsBothBuildTimeHosts)
{
    for (const char *bad : {"http://iot.example", "iot.example:8443", "iot.example/x", "user@iot.example",
                            "iot example", "-iot.example", "iot..example", "iot.example."}) {
        SetServiceHosts(QStringLiteral("before.example"), QString());
        EXPECT_FALSE(SetServiceHosts(QString::fromLatin1(bad), QStringLiteral("hmi.example"))) << bad;
        EXPECT_EQ(DefaultDeviceServer(), QStringLiteral("https://before.example:7443")) << bad;
        EXPECT_EQ(DefaultLumifaceLoginServer(), "https://" + BuiltLumiface + ":443") << bad;
        LoadWithConfig(QByteArray("MainHost=ok.example\nLumifaceHost=") + bad + "\n");
        EXPECT_EQ(DefaultDeviceServer(), QStringLiteral("https://before.example:7443")) << bad;
    }
}

TEST_F(ServiceHostsTest, ALaterConfigurationWithoutTheKeysGoesBackToTheBuildTimeHosts)
{
    LoadWithConfig("MainHost=iot.plant.example\n");
    LoadWithConfig("CfgForceScaleMode=1\n");
    EXPECT_EQ(DefaultDeviceServer(), "https://" + BuiltMain + ":7443");
}

} // namespace
