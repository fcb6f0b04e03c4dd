/*
 * Shows a picture and two links that share one slot, openUrl, which tells a local document from a
 * web address by whether the link is relative.
 */
#include "HelpAbout.h"

#include "DocumentLookup.h"
#include "ui_HelpAbout.h"

#include <QDesktopServices>
#include <QPixmap>
#include <QUrl>

namespace {
const char* const WebSiteUrl = "https://ombrio.org";
}

HelpAbout::HelpAbout(QWidget* parent)
    : QDialog(parent), ui(new Ui::HelpAbout)
{
    ui->setupUi(this);
    ui->label->setPixmap(QPixmap(":/res/trees.png"));
    ui->WebSite->setText(QString("<a href=%1>%2</a>").arg(WebSiteUrl, tr("Visit the Ombrio web site")));
    ui->Acknowledge->setText("<a href=acknowledge.htm>Visit the Ombrio Acknowledgements</a>");
    connect(ui->WebSite, &QLabel::linkActivated, this, &HelpAbout::openUrl);
    connect(ui->Acknowledge, &QLabel::linkActivated, this, &HelpAbout::openUrl);
}

HelpAbout::~HelpAbout()
{
    delete ui;
}

void HelpAbout::openUrl(QString url)
{
    // A local document is looked up beside the program before the current folder.
    const QUrl parsed(url, QUrl::TolerantMode);
    // The link acknowledge.htm has no scheme, so it is relative and becomes a file path; an https
    // address is passed on as parsed. OpenDocument reports a failure itself, so its result is not
    // used.
    OpenDocument(this, windowTitle(), parsed.isRelative() ? QUrl::fromLocalFile(LocateDocument(url)) : parsed);
}

void HelpAbout::on_Close_clicked()
{
    close();
}
