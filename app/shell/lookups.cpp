#include "app/shell/lookups.h"

#include <stdexcept>

#include "platform/dataset/field_classes.h"

namespace kestal {
namespace {

// A table's persistent fields, written "name:type" and joined by ";". Types: i integer,
// h smallint, f float, m money, b Boolean, g graphic, sN string of N (s alone: 20),
// cN calculated string of N; a trailing "!" makes the field required.
struct LookupTable {
  const char* component;
  const char* table;
  const char* index;  // empty: the primary index
  bool read_only;
  const char* source;  // empty: no data source
  const char* fields;
};

constexpr LookupTable kTables[] = {
    {"tblTax", "Tax.DAT", "TaxName1", true, "dsTax",
     "TaxID:i;TaxName:s20!;Rate:f!;TaxCode:s1!;TaxDescription:s20!;TaxGLAccountID:i!"},
    {"tblSalesman", "Salesman.DAT", "FullName", true, "dsSalesman",
     "SalesmanID:i;LastName:s30;FirstName:s30;FullName:c60"},
    {"tblCusType", "CusType.DAT", "TypeName1", true, "dsCusType", "CustomerTypeID:i;TypeName:s40!"},
    {"tblCurrency", "Currency.DAT", "CurrencyName1", true, "dsCurrency",
     "CurrencyID:i;CurrencyName:s20!;ExchangeRate:f;GainLossExchangeGLAccntID:i;APGLAccountID:i!;"
     "APDiscGLAccountID:i!;ARGLAccountID:i!;ARDiscGLAccountID:i!;DfltWriteOffGLAccountID:i"},
    {"tblItem", "Item.DAT", "ItemDescription1", true, "dsItem",
     "ItemID:i;ItemNo:s20!;ItemDescription:s40!;TaxCodes:s3;UnitPrice:m;Suspended:b;ItemTypeID:i;"
     "SalesGLAccountID:i!;COGSGLAccountID:i;InventoryGLAccountID:i;WgtAvgCost:m;StandardCost:m;"
     "Backorderable:b;UnitWgtGross:f"},
    {"tblCustomer", "Customer.DAT", "CustomerName1", true, "dsCustomer",
     "CustomerID:i;CustomerNo:s10!;CustomerName:s40!;Address:c100;AddressLine1:s35;AddressLine2:s35;City:s35;"
     "StateProv:s20;ZipCode:s10;Country:s20;Suspended:b;DiscPC:f;DiscDays:h;NetDays:h;COD:b;Tax1ID:i;Tax2ID:i;"
     "Tax1ExemptionNo:s13;Tax2ExemptionNo:s13;CustomerTypeID:i;SalesmanID:i;CurrencyID:i;ShipToName:s40;"
     "ShipToAddress:c100;ShipToAddressLine1:s35;ShipToAddressLine2:s35;ShipToCity:s35;ShipToStateProv:s20;"
     "ShipToZipCode:s10;ShipToCountry:s20;Phone:s20;EMail:s40;AllowBackorders:b"},
    {"tblGLAccnt", "GLAccnt.DAT", "AccountName1", true, "dsGLAccnt",
     "GLAccountID:i;GLAccount:s10!;AccountName:s50!;AccountName30:c50;Suspended:b;AccountType:h!"},
    {"tblVendor", "Vendor.DAT", "VendorName1", true, "dsVendor",
     "VendorID:i;VendorNo:s10!;VendorName:s40!;Address:c100;AddressLine1:s35;AddressLine2:s35;City:s35;"
     "StateProv:s20;ZipCode:s10;Country:s20;Terms:c60;NetDays:h;DiscDays:h;DelayDays:h;DiscPC:f;"
     "DefaultInvDescription:s40;Suspended:b;CurrencyID:i!;Phone:s20;EMail:s40"},
    {"tblBank", "Bank.DAT", "BankName1", true, "dsBank", "BankID:i;BankName:s40!;CurrencyID:i!;BankGLAccountID:i"},
    {"tblItemType", "ItemType.DAT", "TypeName1", true, "dsItemType",
     "ItemTypeID:i;TypeName:s40;Inventory:b;CostingMethod:h"},
    {"tblWarehse", "Warehse.DAT", "WarehouseName1", true, "dsWarehse",
     "WarehouseID:i;WarehouseName:s20;WHAddressLine1:s35;WHAddressLine2:s35;WHAddressLine3:s35;WHAddressLine4:s35"},
    {"tblCarrier", "Carrier.DAT", "CarrierName1", true, "dsCarrier", "CarrierID:i;CarrierName:s20"},
    {"tblSOrdDet", "SOrdDet.DAT", "", true, "",
     "OrderID:i;Seq:i;QtyOrdered:f;QtyShipped:f;Completed:b;ItemID:i;UnitPrice:m;TaxCodes:s3;ItemOvDesc:s40"},
    {"tblSOrder", "SOrder.DAT", "", false, "",
     "OrderID:i;OrderNo:s10;CustomerID:i;OrderStatus:h;CarrierID:i;FrtPaymentMethod:h;Description:s60;"
     "NumberOfShipments:h"},
    {"tblPOrdDet", "POrdDet.DAT", "", true, "",
     "OrderID:i;Seq:i;QtyOrdered:f;QtyReceived:f;Completed:b;VItemID:i;UnitCost:m;ItemOvDesc:s40"},
    {"tblPOrder", "POrder.DAT", "", false, "",
     "OrderID:i;PurchaseOrderNo:s10;VendorID:i;WarehouseID:i;OrderStatus:h;NumberOfReceipts:h"},
    {"tblLogo", "Logo.DAT", "", false, "dsLogo", "Logo:g"},
    {"tblVendItem", "VendItem.DAT", "VItemDescription1", true, "dsVendItem",
     "VItemID:i;VItemNo:s20;VItemDescription:s40;VCost:m;VendorID:i;ItemID:i;QtyPerVItem:f;Suspended:b"},
};

std::vector<std::string> Split(std::string_view text, char separator) {
  std::vector<std::string> parts;
  size_t start = 0;
  while (start <= text.size()) {
    size_t end = text.find(separator, start);
    if (end == std::string_view::npos) end = text.size();
    parts.emplace_back(text.substr(start, end - start));
    start = end + 1;
  }
  return parts;
}

void AddFields(cairn::TCairnTable& table, std::string_view fields) {
  for (const std::string& entry : Split(fields, ';')) {
    const size_t colon = entry.find(':');
    const std::string name = entry.substr(0, colon);
    std::string type = entry.substr(colon + 1);
    const bool required = !type.empty() && type.back() == '!';
    if (required) type.pop_back();
    platform::TField* field = nullptr;
    switch (type[0]) {
      case 'i':
        field = &table.AddField<platform::TIntegerField>(name);
        break;
      case 'h':
        field = &table.AddField<platform::TSmallintField>(name);
        break;
      case 'f':
        field = &table.AddField<platform::TFloatField>(name);
        break;
      case 'm':
        field = &table.AddField<platform::TCurrencyField>(name);
        break;
      case 'b':
        field = &table.AddField<platform::TBooleanField>(name);
        break;
      case 'g':
        field = &table.AddField<platform::TGraphicField>(name);
        break;
      case 's':
      case 'c': {
        auto& text =
            table.AddField<platform::TStringField>(name, type[0] == 'c' ? platform::fkCalculated : platform::fkData);
        text.SetSize(type.size() > 1 ? std::stoi(type.substr(1)) : 20);
        field = &text;
        break;
      }
      default:
        throw std::logic_error("unknown field type in the look-ups: " + entry);
    }
    field->SetRequired(required);
  }
}

std::string Text(platform::TDataSet& dataset, std::string_view field) { return dataset.FieldByName(field).AsString(); }

void SetCut(platform::TDataSet& dataset, std::string_view field, const std::string& value, size_t limit) {
  dataset.FieldByName(field).SetAsString(value.substr(0, limit));
}

std::string NumberText(platform::TDataSet& dataset, std::string_view field) {
  platform::TField& f = dataset.FieldByName(field);
  return f.IsNull() ? std::string() : f.DisplayText();
}

}  // namespace

std::string SalesmanFullName(std::string_view first_name, std::string_view last_name) {
  if (!first_name.empty() && !last_name.empty()) return std::string(first_name) + " " + std::string(last_name);
  return std::string(first_name) + std::string(last_name);
}

std::string OneLineAddress(const std::vector<std::string>& parts) {
  std::string address = parts.empty() ? std::string() : parts.front();
  for (size_t i = 1; i < parts.size(); ++i) {
    if (!parts[i].empty()) address += ", " + parts[i];
  }
  return address.substr(0, 100);
}

std::string VendorTerms(double discount_percent, std::string_view discount_percent_text, std::string_view discount_days,
                        std::string_view net_days, std::string_view delay_days) {
  std::string terms = "Terms: ";
  if (discount_percent > 0) {
    terms +=
        std::string(discount_percent_text) + "% " + (discount_days.empty() ? "0" : std::string(discount_days)) + "   ";
  }
  terms += net_days.empty() ? std::string("Net 0") : "Net " + std::string(net_days);
  terms += delay_days.empty() ? std::string("   Delay 0") : "   Delay " + std::string(delay_days);
  return terms.substr(0, 60);
}

TdmLookUps::TdmLookUps(std::string_view session_name, std::string_view database_name)
    : session_name_(session_name), database_name_(database_name) {
  for (const LookupTable& entry : kTables) {
    cairn::TCairnTable& table = Add(entry.component, entry.table, entry.index, entry.read_only, entry.source);
    AddFields(table, entry.fields);
  }
  DefineFields();
}

TdmLookUps::~TdmLookUps() {
  sources_.clear();
  CloseAll();
}

cairn::TCairnTable& TdmLookUps::Add(const char* component, const char* table_name, const char* index, bool read_only,
                                    const char* source) {
  auto table = std::make_unique<cairn::TCairnTable>();
  table->SetName(component);
  table->SetSessionName(session_name_);
  table->SetDatabaseName(database_name_);
  table->SetTableName(table_name);
  if (index[0] != '\0') table->SetIndexName(index);
  table->SetReadOnly(read_only);
  cairn::TCairnTable& made = *table;
  by_name_.emplace(component, table.get());
  tables_.push_back(std::move(table));
  if (source[0] != '\0') {
    auto data_source = std::make_unique<platform::TDataSource>();
    data_source->SetDataSet(&made);
    sources_by_name_.emplace(source, data_source.get());
    sources_.push_back(std::move(data_source));
  }
  return made;
}

void TdmLookUps::DefineFields() {
  Table("tblGLAccnt").FieldByName("AccountName30").SetDisplayWidth(30);
  Table("tblSalesman").OnCalcFields = [](platform::TDataSet& d) {
    d.FieldByName("FullName").SetAsString(SalesmanFullName(Text(d, "FirstName"), Text(d, "LastName")));
  };
  Table("tblGLAccnt").OnCalcFields = [](platform::TDataSet& d) {
    d.FieldByName("AccountName30").SetAsString(Text(d, "AccountName"));
  };
  // These two build their texts when a record is read, not after each field change.
  cairn::TCairnTable& customer = Table("tblCustomer");
  customer.SetAutoCalcFields(false);
  customer.OnCalcFields = [](platform::TDataSet& d) {
    SetCut(d, "Address",
           OneLineAddress({Text(d, "AddressLine1"), Text(d, "AddressLine2"), Text(d, "City"), Text(d, "StateProv"),
                           Text(d, "ZipCode"), Text(d, "Country")}),
           100);
    SetCut(d, "ShipToAddress",
           OneLineAddress({Text(d, "ShipToAddressLine1"), Text(d, "ShipToAddressLine2"), Text(d, "ShipToCity"),
                           Text(d, "ShipToStateProv"), Text(d, "ShipToZipCode"), Text(d, "ShipToCountry")}),
           100);
  };
  cairn::TCairnTable& vendor = Table("tblVendor");
  vendor.SetAutoCalcFields(false);
  vendor.OnCalcFields = [](platform::TDataSet& d) {
    SetCut(d, "Address",
           OneLineAddress({Text(d, "AddressLine1"), Text(d, "AddressLine2"), Text(d, "City"), Text(d, "StateProv"),
                           Text(d, "ZipCode"), Text(d, "Country")}),
           100);
    platform::TField& discount = d.FieldByName("DiscPC");
    SetCut(d, "Terms",
           VendorTerms(discount.IsNull() ? 0 : discount.AsFloat(), NumberText(d, "DiscPC"), NumberText(d, "DiscDays"),
                       NumberText(d, "NetDays"), NumberText(d, "DelayDays")),
           60);
  };
}

cairn::TCairnTable& TdmLookUps::Table(std::string_view component_name) const {
  auto found = by_name_.find(component_name);
  if (found == by_name_.end()) throw std::logic_error("no look-up table " + std::string(component_name));
  return *found->second;
}

platform::TDataSource& TdmLookUps::Source(std::string_view name) const {
  auto found = sources_by_name_.find(name);
  if (found == sources_by_name_.end()) throw std::logic_error("no look-up data source " + std::string(name));
  return *found->second;
}

std::vector<std::string> TdmLookUps::TableNames() const {
  std::vector<std::string> names;
  for (const auto& table : tables_) names.push_back(table->Name());
  return names;
}

void TdmLookUps::CloseAll() {
  for (const auto& table : tables_) table->Close();
}

}  // namespace kestal
