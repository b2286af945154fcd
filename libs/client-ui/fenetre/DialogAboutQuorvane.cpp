/*
 * Builds the About box's rich text and fills the dialog. The constructor only sets the text area's
 * palette. initialiser sets the logo, the title and the text each time it is called. texte
 * assembles the HTML from the paragraph and span builders below, so the rights notice ends on
 * whatever year initialiser passes in.
 */
#include "DialogAboutQuorvane.h"

#include "Images.h"

#include "outils/OutilsFichier.h"

#include <QDate>
#include <QPalette>
#include <QPixmap>

namespace
{
// The maker's addresses and the first year of the rights notice: settings of the build.
const QString SITE_WEB = QStringLiteral(QUORVANE_SITE_WEB);
const QString SUPPORT = QStringLiteral(QUORVANE_SUPPORT);
constexpr int PREMIERE_ANNEE = 2009;

// Wraps content in a paragraph whose margins and indents are all zero, so consecutive lines sit
// flush with no gap between them.
QString paragraphe(const QString& contenu)
{
    return QStringLiteral("<p style=\" margin-top:0px; margin-bottom:0px; margin-left:0px; margin-right:0px; "
                          "-qt-block-indent:0; text-indent:0px;\">")
           + contenu + QStringLiteral("</p>\n");
}

// An empty paragraph used as a blank line. Its font size sets its height, so vide(10) leaves a gap
// as tall as a 10-point line.
QString vide(int points)
{
    return QStringLiteral("<p style=\"-qt-paragraph-type:empty; margin-top:0px; margin-bottom:0px; margin-left:0px; "
                          "margin-right:0px; -qt-block-indent:0; text-indent:0px; font-size:%1pt;\"><br /></p>\n")
        .arg(points);
}

// A span at a point size. autres is appended inside the style attribute, so callers give it with a
// leading space and a trailing semicolon, as " font-weight:600;" is given.
QString police(int points, const QString& texte, const QString& autres = QString())
{
    return QStringLiteral("<span style=\" font-size:%1pt;%2\">%3</span>").arg(points).arg(autres, texte);
}
} // namespace

DialogAboutQuorvane::DialogAboutQuorvane(QWidget* parent)
    : QDialog(parent)
{
    ui.setupUi(this);
    QPalette palette = ui.textEditAbout->palette();
    // Active and inactive get a white base and disabled a grey one. All three groups share one
    // highlight colour, so the text area looks the same whether or not the window has focus.
    for (QPalette::ColorGroup groupe : {QPalette::Active, QPalette::Inactive})
        palette.setColor(groupe, QPalette::Base, Qt::white);
    palette.setColor(QPalette::Disabled, QPalette::Base, QColor(212, 208, 200));
    for (QPalette::ColorGroup groupe : {QPalette::Active, QPalette::Inactive, QPalette::Disabled})
        palette.setColor(groupe, QPalette::Highlight, QColor(10, 36, 106));
    ui.textEditAbout->setPalette(palette);
}

QString DialogAboutQuorvane::texte(int annee)
{
    QString html = QStringLiteral(
        "<!DOCTYPE HTML PUBLIC \"-//W3C//DTD HTML 4.0//EN\" \"http://www.w3.org/TR/REC-html40/strict.dtd\">\n"
        "<html><head><meta name=\"qrichtext\" content=\"1\" /><style type=\"text/css\">\n"
        "p, li { white-space: pre-wrap; }\n"
        "</style></head><body style=\" font-family:'MS Shell Dlg 2'; font-size:8.25pt; font-weight:400; "
        "font-style:normal;\">\n");
    html += paragraphe(police(14, QStringLiteral("TREL !")) + police(8, QStringLiteral("  ")));
    // The version and the build's addresses are escaped before insertion, so a character such as <
    // or & in them shows as text instead of breaking the markup.
    html += paragraphe(police(10, QStringLiteral("Version ") + versionProgramme.toHtmlEscaped()));
    html += vide(10);
    html += paragraphe(police(12, QStringLiteral("Quorvane"), QStringLiteral(" font-weight:600;"))
                       + police(12, QStringLiteral("  "), QStringLiteral(" font-weight:600; font-style:italic;"))
                       + police(10, QStringLiteral("Opérateur postal numérique.")));
    // Each arg fills the lowest placeholder still left, so %1 takes the first year and %2 the year
    // passed in.
    html += paragraphe(police(10, QStringLiteral("© %1-%2 Quorvane. Tous droits réservés.")
                                      .arg(PREMIERE_ANNEE)
                                      .arg(annee)));
    html += vide(10);
    html += paragraphe(police(10, SITE_WEB.toHtmlEscaped()));
    html += paragraphe(police(10, SUPPORT.toHtmlEscaped()));
    html += QStringLiteral("</body></html>");
    return html;
}

void DialogAboutQuorvane::initialiser()
{
    if (const QPixmap* logo = getImageLogo())
        ui.labelLogoQV->setPixmap(*logo);
    setWindowTitle(tr("A propos de Quorvane"));
    ui.textEditAbout->setHtml(texte(QDate::currentDate().year()));
    // Clears only the help-button bit and keeps every other flag the window already has.
    setWindowFlags(windowFlags() & ~Qt::WindowContextHelpButtonHint);
}
