// Points the user cache location (where workbook VRT files go) at a
// temporary folder for the whole test run, so tests never write into the
// real home folder.
#include <QTemporaryDir>
#include <QtGlobal>

#include <gtest/gtest.h>

#include <memory>

namespace {

class CacheFolderEnvironment : public ::testing::Environment {
public:
    void SetUp() override
    {
        m_dir = std::make_unique<QTemporaryDir>();
        ASSERT_TRUE(m_dir->isValid());
        qputenv("XDG_CACHE_HOME", m_dir->path().toLocal8Bit());
    }
    void TearDown() override { m_dir.reset(); }

private:
    std::unique_ptr<QTemporaryDir> m_dir;
};

[[maybe_unused]] ::testing::Environment* const cacheFolderEnvironment =
    ::testing::AddGlobalTestEnvironment(new CacheFolderEnvironment);

} // namespace
