// Qt's own texts in German: loaded by file name from Qt's translations folder.

#include <app/qttranslations.h>

#include <support/qtenvironment.h>

#include <QDialogButtonBox>
#include <QFileDialog>
#include <QLibraryInfo>
#include <QMessageBox>
#include <QPushButton>
#include <QTemporaryDir>

#include <gtest/gtest.h>

using namespace ziven;

namespace {

// Builds a Yes/No question box and returns the texts of its two buttons, which come from whatever
// translator is installed at that moment.
QStringList BoxButtons()
{
    QMessageBox box(QMessageBox::Question, QStringLiteral("t"), QStringLiteral("x"), QMessageBox::Yes | QMessageBox::No);
    return {box.button(QMessageBox::Yes)->text(), box.button(QMessageBox::No)->text()};
}

// Qt's own dialog instead of the native one, so that a QDialogButtonBox exists as a child and its
// texts come from Qt's translations.
QStringList FileDialogButtons()
{
    QFileDialog dialog;
    dialog.setOption(QFileDialog::DontUseNativeDialog);
    QStringList texts;
    for (QPushButton *b : dialog.findChild<QDialogButtonBox *>()->findChildren<QPushButton *>())
        texts << b->text();
    return texts;
}

// One test: an installed translation stays for the process.
TEST(QtTranslations, GermanFromTheTranslationsFolderEnglishWithoutIt)
{
    // An empty folder holds no .qm file, so this install fails and the texts stay English; this
    // check comes first because a later install stays for the whole process.
    QTemporaryDir empty;
    EXPECT_FALSE(InstallQtTranslations(empty.path()));
    EXPECT_EQ(BoxButtons(), QStringList({QStringLiteral("&Yes"), QStringLiteral("&No")}));

    ASSERT_TRUE(QFile::exists(QLibraryInfo::path(QLibraryInfo::TranslationsPath) + QStringLiteral("/qtbase_de.qm")))
        << "qt6-translations-l10n is missing (scripts/install-deps.sh installs it)";
    // With LANG=C the German texts still appear, so the choice of language does not follow the
    // process locale.
    qputenv("LANG", "C");
    EXPECT_TRUE(InstallQtTranslations());
    EXPECT_EQ(BoxButtons(), QStringList({QStringLiteral("&Ja"), QStringLiteral("&Nein")}));
    EXPECT_TRUE(FileDialogButtons().contains(QStringLiteral("Abbrechen"))) << FileDialogButtons().join(u',').toStdString();
}

} // namespace
