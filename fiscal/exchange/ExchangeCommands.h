#pragma once
// RegisterExchangeCommands: the exchange area's rows of the fiscal command table (bulk deletion,
// withholding entries, the integration centre and its accounting options) and the dialogs the
// main window's own items open (export and import wizard, bulk deletion, withholding posting
// and deletion).

void RegisterExchangeCommands();
