#include "fiscal/books/BooksCommands.h"

#include "fiscal/core/mainwin/FiscalCommandModule.h"

void RegisterBooksCommands()
{
    [[maybe_unused]] FiscalCommandTable &table = FiscalCommandTable::Instance();
}
