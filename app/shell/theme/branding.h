// The edition's branding: the company's name, tagline and contact channels as the home screen
// shows them. One file, "assets/branding.json" beside the UI module, supplies them; every value it
// lacks, or gives in a wrong form, keeps its default (a log line tells which), so a broken file
// never leaves the screen without its texts.
#pragma once

#include <QByteArray>
#include <QString>
#include <QStringList>

namespace orvanta {

struct Branding {
  QString companyName = QStringLiteral("Tarnwick");
  QString tagline = QStringLiteral("Tecnologia que conecta,\nsuporte que resolve.");
  QString webAddress = QStringLiteral("www.tarnwick.example");
  QString webUrl = QStringLiteral("https://www.tarnwick.example");
  QString phone = QStringLiteral("+55 11 4000-0000");
  QString whatsappUrl = QStringLiteral("https://wa.me/551140000000");
  QString facebookName = QStringLiteral("Tarnwick Tecnologia");
  QString facebookUrl = QStringLiteral("https://www.facebook.com/tarnwick");
  QString instagramHandle = QStringLiteral("@tarnwick");
  QString instagramUrl = QStringLiteral("https://www.instagram.com/tarnwick");
  QString emailGeneral = QStringLiteral("atendimento@tarnwick.example");
  QString emailSupport = QStringLiteral("suporte@tarnwick.example");
  QString emailFinance = QStringLiteral("financeiro@tarnwick.example");
  // The edition's own site, which holds its legal pages ("/privacidade/", "/termos/").
  QString editionUrl = QStringLiteral("https://orvanta.tarnwick.example");
  // "{year}" stands for the current year.
  QString closingLine = QStringLiteral("© {year} Tarnwick. Todos os direitos reservados.");
};

// The branding of a file's bytes over the defaults; problems (not JSON, a value that is no
// text, a link that is not http or https, an address that is no mail address) go to problems,
// one line each, and leave the default in place.
Branding parseBranding(const QByteArray& bytes, QStringList* problems = nullptr);
// The branding of "assets/branding.json", read once per process; the defaults when it is missing.
const Branding& branding();
// "mailto:" and the address.
QString mailLink(const QString& address);
// A page of the edition's site: path appended to the site's address without a doubled "/".
QString editionPage(const Branding& b, const QString& path);
// The closing line with the year in place.
QString closingLineFor(const Branding& b, int year);

}  // namespace orvanta
