/*
 * Turns a Project into an XML file and back with Qt's stream writer and reader. One table pairs
 * each list's tag with its member, and both directions loop over it, so a list is written and read
 * under the same tag. The read helpers share a single forward-only reader: each is entered on a
 * start tag and, on success, leaves the reader on the matching end tag, which is what lets the
 * calling loop find the next sibling. Failures travel up as false.
 */
#include "Project.h"

#include <QFile>
#include <QSaveFile>
#include <QString>
#include <QStringList>
#include <QTextCodec>
#include <QXmlStreamReader>
#include <QXmlStreamWriter>

#include <exception>

namespace {

const char* const RootTag = "OmbrioProject";
const int FormatVersion = 1;

struct ListTag {
    const char* tag;
    std::vector<ProjectItem> Project::*list;
};

// The order of the rows is the order of the lists in the file; reading accepts them in any order.
const ListTag ListTags[] = {
    {"LasFiles", &Project::lasFiles},
    {"RasterFiles", &Project::rasterFiles},
    {"OtherFiles", &Project::otherFiles},
    {"VectorFiles", &Project::vectorFiles},
    {"TableFiles", &Project::tableFiles},
};

// QString::fromUtf8 drops a leading byte-order mark; a value keeps it.
QString Text(const std::string& s)
{
    QTextCodec::ConverterState state(QTextCodec::IgnoreHeader);
    return QTextCodec::codecForMib(106)->toUnicode(s.data(), int(s.size()), &state);
}
std::string Utf8(const QString& s) { return s.toUtf8().toStdString(); }

// Element text with each carriage return as a character reference: a reader turns a raw one
// (and a following line feed) into a single line feed.
void WriteText(QXmlStreamWriter& xml, const std::string& value)
{
    // "a\r\nb" splits into "a" and "\nb" and is written as a, the reference, then the line feed
    // and b. A lone "\r" gives two empty parts, so just the reference is written.
    const QStringList parts = Text(value).split(QLatin1Char('\r'));
    for (int i = 0; i < parts.size(); ++i) {
        if (i > 0) xml.writeEntityReference("#13");
        if (!parts[i].isEmpty()) xml.writeCharacters(parts[i]);
    }
}

void WriteTextElement(QXmlStreamWriter& xml, const char* tag, const std::string& value)
{
    xml.writeStartElement(tag);
    WriteText(xml, value);
    xml.writeEndElement();
}

void WriteItems(QXmlStreamWriter& xml, const char* tag, const std::vector<ProjectItem>& items)
{
    xml.writeStartElement(tag);
    for (const ProjectItem& item : items) {
        xml.writeStartElement("Item");
        xml.writeAttribute("name", Text(item.name));
        xml.writeAttribute("path", Text(item.path));
        xml.writeEndElement();
    }
    xml.writeEndElement();
}

// Reads the children of a list element; the reader stands on its start tag.
bool ReadItems(QXmlStreamReader& xml, std::vector<ProjectItem>& items)
{
    while (xml.readNextStartElement()) {
        if (xml.name() != QLatin1String("Item")) return false;
        const QXmlStreamAttributes attributes = xml.attributes();
        // The path is required, while a missing name reads as an empty string.
        if (!attributes.hasAttribute("path")) return false;
        items.push_back({Utf8(attributes.value("name").toString()), Utf8(attributes.value("path").toString())});
        // Moves on to the end tag of this Item; without it the next readNextStartElement would
        // stop at that end tag and the loop would end after one item.
        xml.skipCurrentElement();
    }
    // The loop ends at the list's end tag and on malformed XML alike; only the error state tells
    // them apart.
    return !xml.hasError();
}

bool ReadRecords(QXmlStreamReader& xml, std::vector<ProjectRecord>& records)
{
    while (xml.readNextStartElement()) {
        if (xml.name() != QLatin1String("Record")) return false;
        // The key is taken first because readElementText moves the reader past the start tag that
        // holds the attributes. It also stops on the end tag, so no skip is needed.
        const QString key = xml.attributes().value("key").toString();
        const QString value = xml.readElementText();
        if (xml.hasError()) return false;
        records.push_back({Utf8(key), Utf8(value)});
    }
    return !xml.hasError();
}

bool ReadProject(QXmlStreamReader& xml, Project& out)
{
    // Project files carry no document type: one is refused rather than interpreted.
    while (!xml.atEnd() && !xml.isStartElement()) {
        xml.readNext();
        if (xml.isDTD() || xml.isEntityReference()) return false;
    }
    if (!xml.isStartElement() || xml.name() != QLatin1String(RootTag)) return false;
    while (xml.readNextStartElement()) {
        // A view into the reader's own data, good only until the reader moves on; the break after
        // a matched list keeps it from being compared again.
        const QStringRef name = xml.name();
        if (name == QLatin1String("Name")) {
            out.projectName = Utf8(xml.readElementText());
        } else if (name == QLatin1String("Path")) {
            out.projectPath = Utf8(xml.readElementText());
        } else if (name == QLatin1String("Records")) {
            if (!ReadRecords(xml, out.records)) return false;
        } else {
            bool known = false;
            for (const ListTag& list : ListTags) {
                if (name == QLatin1String(list.tag)) {
                    if (!ReadItems(xml, out.*list.list)) return false;
                    known = true;
                    break;
                }
            }
            if (!known) xml.skipCurrentElement(); // written by a later version
        }
        // Also catches a Name or Path with child elements, which readElementText reports as an
        // error.
        if (xml.hasError()) return false;
    }
    if (xml.hasError()) return false;
    // Nothing but whitespace and comments may follow the root element.
    while (!xml.atEnd()) {
        xml.readNext();
        if (xml.isStartElement() || (xml.isCharacters() && !xml.isWhitespace())) return false;
    }
    return !xml.hasError();
}

} // namespace

bool Project::createXml(const Project& project)
{
    try {
        if (project.projectPath.empty()) return false;
        QSaveFile file(Text(project.projectPath));
        if (!file.open(QIODevice::WriteOnly)) return false;
        QXmlStreamWriter xml(&file);
        xml.setCodec("UTF-8");
        xml.setAutoFormatting(true);
        xml.writeStartDocument();
        xml.writeStartElement(RootTag);
        xml.writeAttribute("version", QString::number(FormatVersion));
        WriteTextElement(xml, "Name", project.projectName);
        WriteTextElement(xml, "Path", project.projectPath);
        xml.writeStartElement("Records");
        for (const ProjectRecord& record : project.records) {
            xml.writeStartElement("Record");
            xml.writeAttribute("key", Text(record.key));
            WriteText(xml, record.value);
            xml.writeEndElement();
        }
        xml.writeEndElement();
        for (const ListTag& list : ListTags) WriteItems(xml, list.tag, project.*list.list);
        xml.writeEndElement();
        xml.writeEndDocument();
        // Returning before commit leaves an existing file at the target path as it was.
        if (xml.hasError()) {
            file.cancelWriting();
            return false;
        }
        return file.commit();
    } catch (const std::exception&) {
        return false;
    }
}

bool Project::readXml(Project& project, const char* path)
{
    try {
        if (!path || !*path) return false;
        QFile file(QString::fromUtf8(path));
        if (!file.open(QIODevice::ReadOnly)) return false;
        QXmlStreamReader xml(&file);
        // Filled separately so that a failure halfway leaves the caller's project alone, and so
        // that the lists, which are appended to, start empty.
        Project read;
        if (!ReadProject(xml, read)) return false;
        project = std::move(read);
        return true;
    } catch (const std::exception&) {
        return false;
    }
}
