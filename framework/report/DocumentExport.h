#pragma once
// DeviceInfo: the report's output devices: the names a form's device menu uses, their export file
// extensions, and the writers that turn a generated document into each file.

#include "framework/report/PageModel.h"

#include <QString>

class QPagedPaintDevice;

namespace report {

enum class Device { Screen, Printer, RTF, HTML, CSS2, BMP, JPEG, Lotus, Quattro, Excel, PDF };

struct DeviceInfo
{
    Device device;
    const char *deviceType;   // the report's device type ("Screen", "PDFFile", ...)
    const char *extension;    // export file extension with its dot; empty for screen and printer
};

const DeviceInfo &deviceInfo(Device d);
bool isFileDevice(Device d);

// Document information written into PDF files.
struct PdfInfo
{
    QString title = QStringLiteral("Valtri - Zadaderu Vuzizudizaza");
    QString author = QStringLiteral("Valtri - Zadaderu Vuzizudizaza");
    QString subject = QStringLiteral("Valtri");
    QString creator = QStringLiteral("Equipe Valtri");
};

// Writes the document to `fileName` in the device's format. Each file is written under a
// temporary name and renamed when complete. Images: one file a page, the first under
// `fileName`, the next ones with the page number before the extension (Name-2.BMP).
// Raises ReportError naming the file when it cannot be written.
void exportDocument(const ReportDocument &doc, Device device, const QString &fileName,
                    const PdfInfo &pdf = {});

// Paints every page on a paged device (PDF writer, printer), one device page per report page.
// `cancelled` is asked between pages; returns false when it stopped the run.
bool paintDocument(const ReportDocument &doc, QPagedPaintDevice &device,
                   int fromPage = 1, int toPage = 0, const std::function<bool()> &cancelled = {});

// The text formats, as bytes (exposed for tests).
QByteArray htmlDocument(const ReportDocument &doc);
QByteArray css2Document(const ReportDocument &doc);
QByteArray rtfDocument(const ReportDocument &doc);
QString imagePageFileName(const QString &fileName, int page);   // page counted from 1

} // namespace report
